"""The Dask example on a local cluster of two worker processes."""
import json
import os
import sys
import tempfile
import time
import unittest

import ordwyn
from support import SOURCE

EXAMPLE = os.path.join(SOURCE, "examples", "python")


def documents(n):
    for i in range(n):
        if i % 1000 == 999:
            yield "{bad line"  # stands in its place as an error
        elif i % 3 == 0:
            yield json.dumps({"node": "CullN", "inputs": {"listBase": list(range(i % 40)), "frequency": i % 5}})
        elif i % 3 == 1:
            yield json.dumps({"node": "RemoveDuplicates", "inputs": {"ListInput": [i % 7, "a", "A", i % 7, None]}})
        else:
            yield json.dumps({"nodes": {"a": {"node": "ListLength", "inputs": {"List": list(range(i % 9))}},
                                        "b": {"node": "CullN", "inputs": {"listBase": {"from": "a.Length"}}}}})


class DaskCluster(unittest.TestCase):
    def test_ten_thousand_documents_on_two_workers(self):
        # The workers unpickle the example's functions by module name.
        os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (EXAMPLE, os.environ.get("PYTHONPATH")) if p)
        sys.path.insert(0, EXAMPLE)
        import dask_batch
        from dask.distributed import Client, LocalCluster

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "documents.jsonl")
            with open(path, "w", encoding="utf-8") as f:
                for line in documents(10000):
                    f.write(line + "\n")
            with open(path, encoding="utf-8") as f:
                single = dask_batch.evaluate_partition(f.readlines())

            started = time.monotonic()
            cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                   dashboard_address=None, silence_logs=40)
            client = Client(cluster, timeout=60)
            try:
                self.assertEqual(len(client.scheduler_info()["workers"]), 2)
                # Small partitions, so that both workers take a share.
                distributed = dask_batch.evaluate(path, client, blocksize="64KiB", threads=2)
            finally:
                stopping = time.monotonic()
                client.close(timeout=30)
                cluster.close(timeout=30)
            self.assertLess(time.monotonic() - stopping, 40)
            self.assertLess(time.monotonic() - started, 240)

        self.assertEqual(len(single), 10000)
        self.assertEqual(distributed, single)
        errors = [json.loads(r) for r in single if '"error"' in r]
        self.assertEqual(len(errors), 10)
        self.assertTrue(all(e["type"] == "BadDocument" for e in errors))
        self.assertEqual(json.loads(single[1])["outputs"][0]["values"], [1, "a", None])


if __name__ == "__main__":
    unittest.main()
