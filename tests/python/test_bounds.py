"""Limits, interruption and identity on every path: run, run_batch, Graph.run, Graph.run_batch."""
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import ordwyn

# A graph of one node on its input `List`, to put the same work on every path.
def one_node_graph(node, port, output_ports=()):
    return ordwyn.Graph({"inputs": {"values": []}, "nodes": {"n": {"node": node, "inputs": {port: {"input": "values"}}}}})


def every_path(node, port, values, **options):
    """The outcome of `node` on `values` at its port `port` by each path, as (path, result or exception)."""
    graph = one_node_graph(node, port)
    document = {"node": node, "inputs": {port: values}}
    calls = {
        "run": lambda: ordwyn.run(node, {port: values}, **options),
        "run_batch": lambda: ordwyn.run_batch([document], threads=1, **options)[0],
        "run_batch threads": lambda: ordwyn.run_batch([document, document], threads=2, **options)[1],
        "Graph.run": lambda: graph.run(values=values, **options)["n"],
        "Graph.run_batch": lambda: graph.run_batch([{"values": values}], threads=1, **options)[0]["n"],
        "Graph.run_batch threads": lambda: graph.run_batch([{"values": values}] * 2, threads=2, **options)[1]["n"],
    }
    for name, call in calls.items():
        yield name, call


class SlowIndex:
    """An integer that takes a Python call to read: input conversion made slow."""

    def __index__(self):
        for _ in range(20):
            pass
        return 1


class Limits(unittest.TestCase):
    def test_the_python_form_of_a_result_counts_on_every_path(self):
        # Lists shared 4,000 times: small to make and to pack, but some
        # 200 MB as Python objects, past a 64 MiB limit.
        doc = {"Data": [list(range(1000))], "Number": 4000, "Order": True}
        graph = ordwyn.Graph({"inputs": {"d": []},
                              "nodes": {"n": {"node": "DuplicateData",
                                              "inputs": {"Data": {"input": "d"}, "Number": 4000, "Order": True}}}})
        limit = {"max_memory": 64 << 20}
        calls = {
            "run": lambda: ordwyn.run("DuplicateData", doc, **limit),
            "run_batch": lambda: ordwyn.run_batch([{"node": "DuplicateData", "inputs": doc}], threads=1, **limit),
            "run_batch text": lambda: ordwyn.run_batch(
                ['{"node": "DuplicateData", "inputs": {"Data": [[%s]], "Number": 4000, "Order": true}}'
                 % ",".join(map(str, range(1000)))] * 2, threads=2, **limit),
            "Graph.run": lambda: graph.run(d=doc["Data"], **limit),
            "Graph.run_batch": lambda: graph.run_batch([{"d": doc["Data"]}] * 2, threads=2, **limit),
        }
        for name, call in calls.items():
            with self.subTest(path=name), self.assertRaisesRegex(MemoryError, "limit of 64 MiB"):
                call()
        # The results of a graph's nodes count together: six of some 50 MB.
        nodes = {f"n{k}": {"node": "DuplicateData", "inputs": {"Data": {"input": "d"}, "Number": 1000, "Order": True}}
                 for k in range(6)}
        six = ordwyn.Graph({"inputs": {"d": []}, "nodes": nodes})
        for name, call in {"Graph.run": lambda: six.run(d=[list(range(1000))], max_memory=200 << 20),
                           "Graph.run_batch": lambda: six.run_batch([{"d": [list(range(1000))]}],
                                                                    max_memory=200 << 20)}.items():
            with self.subTest(path=name, nodes=6), self.assertRaisesRegex(MemoryError, "limit of 200 MiB"):
                call()
        # In its place with return_exceptions, the other documents done.
        small = {"node": "DuplicateData", "inputs": {"Data": [1], "Number": 3, "Order": True}}
        results = ordwyn.run_batch([small, {"node": "DuplicateData", "inputs": doc}, small], threads=2,
                                   return_exceptions=True, **limit)
        self.assertEqual([type(r) for r in results], [ordwyn.Result, MemoryError, ordwyn.Result])

    def test_the_time_limit_covers_input_conversion(self):
        # About a second of conversion (a Python call per item) against a
        # limit of 0.05 s.
        sample = [SlowIndex()] * 20_000
        started = time.monotonic()
        ordwyn.run("ListLength", List=[sample])
        per_item = (time.monotonic() - started) / len(sample)
        values = sample * max(1, min(200, int(1.0 / per_item / len(sample))))
        for name, call in every_path("ListLength", "List", [values], time_limit=0.05):
            with self.subTest(path=name):
                started = time.monotonic()
                with self.assertRaisesRegex(TimeoutError, "time limit exceeded"):
                    call()
                # Well before the whole conversion could end.
                self.assertLess(time.monotonic() - started, 0.05 + per_item * len(values) / 3)

    def test_answers_in_flight_are_bounded(self):
        # The first document is slow, the 300 after it quick and large: the
        # workers wait for it rather than keep every later answer, and each
        # result still comes back, in order.
        slow = {"node": "RemoveDuplicates", "inputs": {"ListInput": [[0] * 300 + [i] for i in range(600)]}}
        big = {"node": "CullN", "inputs": {"listBase": list(range(20000)), "frequency": 0}}
        results = ordwyn.run_batch([slow] + [big] * 300, threads=4, max_memory=16 << 20)
        self.assertEqual(len(results[0].outputs["ListOutput"]), 600)
        self.assertTrue(all(r.outputs["outputList"] == big["inputs"]["listBase"] for r in results[1:]))

    def test_graph_reads_a_file_within_its_limit(self):
        started = time.monotonic()
        with self.assertRaisesRegex(MemoryError, "larger than the limit of 1 MiB"):
            ordwyn.Graph("/dev/zero", max_memory=1 << 20)
        self.assertLess(time.monotonic() - started, 5)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "g.json")
            text = '{"node": "ListLength", "inputs": {"List": [1, 2]}}'
            with open(path, "w") as f:
                f.write(text)
            # The limit holds the text and the tree read from it.
            self.assertEqual(ordwyn.Graph(path, max_memory=1 << 20).run()["ListLength"].outputs, {"Length": [2]})
            with self.assertRaises(MemoryError):
                ordwyn.Graph(path, max_memory=len(text) - 1)
            with self.assertRaises(MemoryError):
                ordwyn.Graph(path, max_memory=len(text))


class Identity(unittest.TestCase):
    def assert_same_objects(self, given, back):
        by_value = {v: v for v in given}
        for item in back:
            if item in by_value:
                self.assertIs(item, by_value[item], f"{item!r} came back as a new object")

    def test_reordering_nodes_pass_on_the_very_objects(self):
        n = 3000
        texts = ["".join(["t", str(i)]) for i in range(n)]
        floats = [i + 0.5 for i in range(n)]
        cases = [
            ("SortList", {"keysList": texts[::-1], "values": floats}, "keysListOutput"),
            ("SortList", {"keysList": floats[::-1], "values": texts}, "valuesListOutput"),
            ("ReverseList", {"List": texts}, "ReversedList"),
            ("ShiftList", {"List": texts, "Shift": n // 3, "Wrap": True}, "Result"),
            ("Weave", {"List0": texts[: n // 2], "List1": floats[: n // 2], "Pattern": [1, 0, 0, 1]}, "List"),
            ("MergePattern", {"List": [texts[::2], texts[1::2]], "Pattern": [True, False, False]}, "ResultingList"),
            ("ReplaceItems", {"List": texts, "Item": ["new"], "Indices": [5, 700]}, "Result"),
            ("Merge", {"List2": texts[: n // 2], "List1": floats}, "MergedList"),
            ("TransposeList", {"List": [texts[:1000], texts[1000:2000], texts[2000:]]}, "List"),
            ("SplitList", {"List": texts, "SplitIndex": 1234}, "List2"),
            ("PartitionList", {"List": texts, "Size": 7}, "Result"),
        ]
        for node, ports, output in cases:
            graph = ordwyn.Graph({"inputs": {p: [] for p in ports},
                                  "nodes": {"n": {"node": node, "inputs": {p: {"input": p} for p in ports}}}})
            for path, result in (("run", lambda: ordwyn.run(node, ports)), ("Graph.run", lambda: graph.run(ports)["n"])):
                with self.subTest(node=node, path=path):
                    back = result().outputs[output]
                    flat = []
                    stack = [back]
                    while stack:
                        top = stack.pop()
                        if isinstance(top, list):
                            stack.extend(top)
                        else:
                            flat.append(top)
                    self.assertGreater(len(flat), 100)
                    given = [v for values in ports.values() if isinstance(values, list)
                             for v in (values if not values or not isinstance(values[0], list)
                                       else [x for inner in values for x in inner])]
                    self.assert_same_objects(given, flat)

    def test_batches_make_new_objects(self):
        # What the README says: batches hand values over in packed form.
        text = "".join(["a", "b"])
        [r] = ordwyn.run_batch([{"node": "CullN", "inputs": {"listBase": [text], "frequency": 0}}])
        self.assertEqual(r.outputs["outputList"], [text])


CHILD = textwrap.dedent("""
    import json, sys, time, ordwyn
    slow = [[0] * 2000 + [i % 256, i // 256] for i in range(1000)]  # seconds of RemoveDuplicates
    graph = ordwyn.Graph({"inputs": {"l": []}, "nodes": {"n": {"node": "RemoveDuplicates",
                                                               "inputs": {"ListInput": {"input": "l"}}}}})
    # Results every few milliseconds, for seconds after the documents are
    # read (JSON text, read at once).
    small = [[0] * 200 + [i % 256, i // 256] for i in range(100)]
    quick = [json.dumps({"node": "RemoveDuplicates", "inputs": {"ListInput": small}})] * 5000
    calls = {
        "run": lambda: ordwyn.run("RemoveDuplicates", ListInput=slow),
        "Graph.run": lambda: graph.run(l=slow),
        "run_batch": lambda: ordwyn.run_batch([{"node": "RemoveDuplicates", "inputs": {"ListInput": slow}}] * 4,
                                              threads=1),
        "run_batch threads": lambda: ordwyn.run_batch([{"node": "RemoveDuplicates",
                                                         "inputs": {"ListInput": slow}}] * 8, threads=4),
        "Graph.run_batch": lambda: graph.run_batch([{"l": slow}] * 8, threads=2),
        "quick results": lambda: ordwyn.run_batch(quick, threads=4),
    }
    call = calls[sys.argv[1]]
    print("ready", flush=True)
    try:
        call()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


class Interrupts(unittest.TestCase):
    def test_ctrl_c_stops_every_path_at_once(self):
        for path in ("run", "Graph.run", "run_batch", "run_batch threads", "Graph.run_batch", "quick results"):
            with self.subTest(path=path):
                child = subprocess.Popen([sys.executable, "-c", CHILD, path], stdout=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(child.stdout.readline(), "ready\n")
                    time.sleep(0.5)
                    sent = time.monotonic()
                    child.send_signal(signal.SIGINT)
                    line = child.stdout.readline()
                    waited = time.monotonic() - sent
                finally:
                    child.kill()
                    child.wait()
                self.assertEqual(line, "interrupted\n")
                # The work left would take seconds more.
                self.assertLess(waited, 2.0)


if __name__ == "__main__":
    unittest.main()
