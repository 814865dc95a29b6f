"""Exceptions of their own, and node messages as data."""
import time
import unittest

import ordwyn
from support import command


class Exceptions(unittest.TestCase):
    def test_bad_document_says_what_the_command_says(self):
        documents = [
            '{"node": "NoSuchNode"}',
            '{"node": "CullN", "inputs": {"nope": 1}}',
            '{"node": "CullN", "inputs": {"listBase": [4294967296]}}',
            '{"node": "CullN", "inputs": {"listBase": [1,]}}',
            '{"node": "CullN", "extra": 1}',
            '{"nodes": {"a": {"node": "CullN", "inputs": {"listBase": {"from": "b.outputList"}}},'
            ' "b": {"node": "CullN", "inputs": {"listBase": {"from": "a.outputList"}}}}}',
        ]
        for text in documents:
            with self.subTest(document=text):
                status, out, err = command("run", "-", stdin=text)
                self.assertEqual(status, 2)
                prefix = "ordwyn: bad document: "
                self.assertTrue(err.startswith(prefix), err)
                with self.assertRaises(ordwyn.BadDocument) as caught:
                    ordwyn.run_batch([text], threads=1)
                self.assertEqual(str(caught.exception), err[len(prefix):].rstrip("\n"))
                self.assertEqual(caught.exception.index, 0)

    def test_bad_requests(self):
        with self.assertRaisesRegex(ordwyn.BadDocument, "unknown node 'Nope'"):
            ordwyn.run("Nope")
        with self.assertRaisesRegex(ordwyn.BadDocument, "has no input port 'lst'"):
            ordwyn.run("CullN", lst=[1])
        self.assertTrue(issubclass(ordwyn.BadDocument, ValueError))

    def test_memory_limit(self):
        with self.assertRaises(MemoryError):
            ordwyn.run("CullN", listBase=list(range(100000)), frequency=0, max_memory=1 << 20)
        # The same within a roomy limit.
        r = ordwyn.run("CullN", listBase=list(range(100000)), frequency=0, max_memory=1 << 30)
        self.assertEqual(len(r.outputs["outputList"]), 100000)
        for bad in (0, -1, "1M", True):
            with self.subTest(max_memory=bad), self.assertRaises((TypeError, ValueError)):
                ordwyn.run("ListLength", List=[1], max_memory=bad)

    def test_result_larger_than_the_limit(self):
        # DuplicateData shares one list many times: small to make, large to hand over.
        with self.assertRaises(MemoryError):
            ordwyn.run("DuplicateData", Data=[list(range(1000))], Number=100000, Order=True,
                       max_memory=64 << 20)

    def test_time_limit(self):
        keys = list(range(10**6, 0, -1))
        started = time.monotonic()
        with self.assertRaisesRegex(TimeoutError, "time limit exceeded"):
            ordwyn.run("SortList", keysList=keys, values=keys, time_limit=0.01)
        self.assertLess(time.monotonic() - started, 10)
        late = {"node": "SortList", "inputs": {"keysList": keys}}
        quick = {"node": "ListLength", "inputs": {"List": [1]}}
        results = ordwyn.run_batch([quick, late, quick], threads=2, time_limit=0.01, return_exceptions=True)
        self.assertEqual([type(r) for r in results], [ordwyn.Result, TimeoutError, ordwyn.Result])
        self.assertEqual(ordwyn.run("ListLength", List=[1], time_limit=30).outputs, {"Length": [1]})
        for bad in (0, -1, float("nan")):
            with self.subTest(time_limit=bad), self.assertRaises(ValueError):
                ordwyn.run("ListLength", List=[1], time_limit=bad)

    def test_host_error(self):
        ordwyn.set_checking_level(1)
        try:
            with self.assertRaises(ordwyn.HostError) as caught:
                ordwyn.run("DemoteList", List=[1, 2, 3])
            self.assertIn("iPartitionCompositeProxy", str(caught.exception))
        finally:
            ordwyn.set_checking_level(0)
        self.assertEqual(ordwyn.run("DemoteList", List=[1, 2, 3]).outputs, {"OutputList": [1, 2, 3]})

    def test_node_messages_are_data_unless_asked(self):
        r = ordwyn.run("CullN", listBase=[1, 2], frequency=-1)
        self.assertEqual(r.outputs, {})
        self.assertEqual(len(r.messages), 1)
        m = r.messages[0]
        self.assertEqual((m.severity, m.port, m.text), ("error", "frequency", "The cull frequency cannot be negative!"))
        with self.assertRaises(ordwyn.NodeError) as caught:
            ordwyn.run("CullN", listBase=[1, 2], frequency=-1, fail_on_error=True)
        self.assertEqual(caught.exception.result, r)
        self.assertIn("frequency: The cull frequency cannot be negative!", str(caught.exception))
        # A warning is not an error.
        w = ordwyn.run("DemoteList", List=[1, 2], Partition=[[0]], fail_on_error=True)
        self.assertEqual(w.messages[0].severity, "warning")


if __name__ == "__main__":
    unittest.main()
