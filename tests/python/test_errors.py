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

    def test_names_no_node_or_port_has(self):
        # Quoted and escaped as the command quotes them, each a BadDocument.
        cases = [("ListLength\x00", "List", "unknown node 'ListLength\\u0000'"),
                 ("List\ud800", "List", "unknown node 'List\\xed\\xa0\\x80'"),
                 ("It's", "List", "unknown node 'It\\'s'"), ("List\udcff", "List", "unknown node 'List\\xff'"),
                 ("ListLength", "List\x00", "node 'ListLength' has no input port 'List\\u0000'"),
                 ("ListLength", "L\ud800\n", "node 'ListLength' has no input port 'L\\xed\\xa0\\x80\\n'")]
        for node, port, text in cases:
            with self.subTest(node=node, port=port):
                with self.assertRaises(ordwyn.BadDocument) as caught:
                    ordwyn.run(node, {port: [1]})
                self.assertEqual(str(caught.exception), text)
                if "\ud800" in node:
                    continue  # a value (as the node's name in a document is) with no bytes to stand for
                with self.assertRaises(ordwyn.BadDocument) as caught:
                    ordwyn.run_batch([{"node": node, "inputs": {port: [1]}}])
                # The document reader adds the names it may have meant.
                self.assertIn(text, str(caught.exception))
        with self.assertRaisesRegex(TypeError, "node takes the name of a node template \\(a str\\), not bytes"):
            ordwyn.run(b"ListLength")

    def test_bad_option_values_name_the_option(self):
        run = lambda **options: ordwyn.run("ListLength", List=[1], **options)
        batch = lambda **options: ordwyn.run_batch([{"node": "ListLength"}], **options)
        graph = ordwyn.Graph({"node": "ListLength"})
        callers = {"run": run, "run_batch": batch, "Graph.run": graph.run,
                   "Graph.run_batch": lambda **options: graph.run_batch([{}], **options)}
        cases = [("max_memory", 2**63, OverflowError), ("max_memory", 2**200, OverflowError),
                 ("max_memory", True, TypeError), ("max_memory", 1.5, TypeError), ("max_memory", "1M", TypeError),
                 ("max_memory", 0, ValueError), ("max_memory", -2**70, ValueError),
                 ("time_limit", "1", TypeError), ("time_limit", True, TypeError), ("time_limit", [1], TypeError),
                 ("time_limit", 2**2000, OverflowError), ("time_limit", 1e10, OverflowError),
                 ("time_limit", float("inf"), OverflowError), ("time_limit", float("nan"), ValueError),
                 ("time_limit", 0, ValueError), ("time_limit", -1, ValueError),
                 ("threads", 1.5, TypeError), ("threads", "2", TypeError), ("threads", False, TypeError),
                 ("threads", 0, ValueError), ("threads", -2**70, ValueError),
                 ("progress", 3, TypeError)]
        for option, value, error in cases:
            for name, call in callers.items():
                if option in ("threads", "progress") and "batch" not in name:
                    continue
                with self.subTest(option=option, value=value, call=name):
                    with self.assertRaisesRegex(error, "^" + option + " ") as caught:
                        call(**{option: value})
                    self.assertIs(type(caught.exception), error)
        # Good values of every kind.
        self.assertEqual(run(time_limit=1e9, max_memory=2**63 - 1).outputs, {"Length": [1]})
        self.assertEqual(batch(threads=2**100, time_limit=1)[0].outputs, {"Length": [0]})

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
