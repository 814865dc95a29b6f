"""The Dask example on a local cluster of two worker processes, line for line the command's batch."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from support import COMMAND, SOURCE

EXAMPLE = os.path.join(SOURCE, "examples", "python")


def documents(n):
    """Lines of every kind: good documents, bad ones, blank ones, bytes that are not UTF-8."""
    for i in range(n):
        if i % 1000 == 999:
            yield b"{bad line"
        elif i % 1000 == 500:
            yield b""
        elif i % 1000 == 501:
            yield b"  \r"
        elif i % 1000 == 502:
            yield b'{"node": "CullN", "inputs": {"listBase": ["\xff"]}}'
        elif i % 1000 == 503:
            yield b"\xff"
        elif i % 3 == 0:
            yield json.dumps({"node": "CullN", "inputs": {"listBase": list(range(i % 40)), "frequency": i % 5}}).encode()
        elif i % 3 == 1:
            yield json.dumps({"node": "RemoveDuplicates", "inputs": {"ListInput": [i % 7, "a", "A", i % 7, None]}}).encode()
        else:
            yield json.dumps({"nodes": {"a": {"node": "ListLength", "inputs": {"List": list(range(i % 9))}},
                                        "b": {"node": "CullN", "inputs": {"listBase": {"from": "a.Length"}}}}}).encode()


def free_ports(count):
    """Ports free on 127.0.0.1 just now (bound and let go)."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


class DaskCluster(unittest.TestCase):
    def test_result_lines_are_the_commands(self):
        env = dict(os.environ)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "documents.jsonl")
            with open(path, "wb") as f:
                f.write(b"\n".join(documents(6000)) + b"\n" + b'{"node": "ListLength"}')  # no newline at the end
            status = subprocess.run([COMMAND, "run", "--batch", path], capture_output=True, timeout=120)
            self.assertEqual(status.returncode, 2)  # some lines were bad
            expected = status.stdout
            self.assertEqual(expected.count(b"\n"), 6001)

            scheduler, = free_ports(1)
            output = os.path.join(folder, "results.jsonl")
            started = time.monotonic()
            done = subprocess.run(
                [sys.executable, os.path.join(EXAMPLE, "dask_batch.py"), path, "-o", output, "--workers", "2",
                 "--threads", "2", "--blocksize", "64KiB", "--scheduler-port", str(scheduler)],
                env=env, capture_output=True, timeout=240)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-2000:])
            self.assertLess(time.monotonic() - started, 240)
            with open(output, "rb") as f:
                got = f.read()
        self.assertEqual(got.count(b"\n"), 6001)
        for number, (a, b) in enumerate(zip(got.split(b"\n"), expected.split(b"\n")), 1):
            self.assertEqual(a, b, f"line {number}")
        self.assertEqual(got, expected)

    def test_partitions_are_whole_lines(self):
        sys.path.insert(0, EXAMPLE)
        try:
            import dask_batch
        finally:
            sys.path.remove(EXAMPLE)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "d.jsonl")
            lines = [b"x" * (i % 13) for i in range(500)]
            with open(path, "wb") as f:
                f.write(b"\n".join(lines))
            for blocksize in (1, 7, 100, 10**6):
                with self.subTest(blocksize=blocksize):
                    parts = dask_batch.partitions(path, blocksize)
                    self.assertEqual(parts[0][0], 0)
                    self.assertEqual(parts[-1][1], os.path.getsize(path))
                    self.assertTrue(all(a[1] == b[0] for a, b in zip(parts, parts[1:])))
                    # Each partition starts at the line its number says.
                    with open(path, "rb") as f:
                        data = f.read()
                    for start, _, first in parts:
                        self.assertEqual(data[:start].count(b"\n") + 1, first)
                        self.assertTrue(start == 0 or data[start - 1:start] == b"\n")


if __name__ == "__main__":
    unittest.main()
