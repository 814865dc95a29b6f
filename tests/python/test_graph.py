"""Graph documents, and agreement with the command on every example."""
import glob
import json
import os
import pathlib
import tempfile
import unittest

import ordwyn
from support import command, example, read_json


class Graphs(unittest.TestCase):
    def test_results_per_node_id(self):
        path = example("graphs", "clean-and-sort.json")
        expected = read_json(example("graphs", "clean-and-sort.expected.json"))["nodes"]
        with open(path, "rb") as f:
            text = f.read()
        for source in (path, pathlib.Path(path), read_json(path), text, text.decode()):
            with self.subTest(source=type(source).__name__):
                graph = ordwyn.Graph(source)
                self.assertEqual(graph.node_ids, ["noNulls", "distinct", "sorted"])
                results = graph.run()
                self.assertEqual(list(results), list(expected))
                for node_id, result in results.items():
                    want = {o["port"]: o["values"] for o in expected[node_id]["outputs"]}
                    self.assertEqual(result.outputs, want)
                    self.assertEqual(result.messages, ())

    def test_what_a_graph_declares_and_shows(self):
        document = {"inputs": {"words": ["b", "a", "b"], "every": {"required": True}},
                    "nodes": {"distinct": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"input": "words"}}},
                              "culled": {"node": "CullN", "inputs": {"listBase": {"from": "distinct.ListOutput"},
                                                                     "frequency": {"input": "every"}}}}}
        graph = ordwyn.Graph(json.dumps(document))
        self.assertEqual(graph.inputs, {"words": ["b", "a", "b"], "every": None})
        self.assertEqual(list(graph.inputs), ["words", "every"])
        self.assertEqual(graph.nodes, [("distinct", "RemoveDuplicates"), ("culled", "CullN")])
        self.assertEqual(repr(graph), "Graph(2 nodes, inputs: words, every)")
        self.assertEqual(repr(ordwyn.Graph({"node": "ListLength"})), "Graph(1 node, inputs: none)")
        html = graph._repr_html_()
        self.assertIn("RemoveDuplicates", html)
        results = graph.run(every=2, words=["<b>", "x"])
        self.assertIn("&lt;b&gt;", results["distinct"]._repr_html_())
        self.assertNotIn("<b>&", results["distinct"]._repr_html_())
        self.assertTrue(repr(results["distinct"]).startswith("ordwyn.Result(outputs={'ListOutput': ['<b>', 'x']}"))
        with self.assertRaises(TypeError):
            ordwyn.Graph(3)

    def test_named_inputs(self):
        document = {"inputs": {"words": ["b", "a", "b"], "every": {"required": True}},
                    "nodes": {"distinct": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"input": "words"}}},
                              "culled": {"node": "CullN", "inputs": {
                                  "listBase": {"from": ["distinct.ListOutput", {"input": "words"}]},
                                  "frequency": {"input": "every"}}}}}
        graph = ordwyn.Graph(document)
        outputs = lambda results: {k: r.outputs for k, r in results.items()}
        self.assertEqual(outputs(graph.run(every=2)),
                         {"distinct": {"ListOutput": ["b", "a"]}, "culled": {"outputList": ["b", "b", "b"]}})
        self.assertEqual(outputs(graph.run({"words": ["x", "X", 1]}, every=[4])),
                         {"distinct": {"ListOutput": ["x", 1]}, "culled": {"outputList": ["x", 1, "x", 1]}})
        # The same runs as the command's --input, printed alike.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "graph.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(document, f)
            status, out, _ = command("run", path, "--input", "every=3", "--input", 'words=["q", null, "q"]')
            self.assertEqual(status, 0)
            self.assertEqual(ordwyn.Graph(path).run_batch([{"every": 3, "words": ["q", None, "q"]}], as_json=True),
                             [out.rstrip("\n")])
        for inputs, text in [({}, "'every' has no default"), ({"every": 1, "nope": 2}, "declares no input 'nope'")]:
            with self.subTest(inputs=inputs), self.assertRaisesRegex(ordwyn.BadDocument, text):
                graph.run(**inputs)

    def test_upstream_errors(self):
        graph = ordwyn.Graph({"nodes": {
            "bad": {"node": "CullN", "inputs": {"listBase": [1, 2], "frequency": -1}},
            "next": {"node": "ListLength", "inputs": {"List": {"from": "bad.outputList"}}},
            "last": {"node": "ReverseList", "inputs": {"List": {"from": "next.Length"}}},
            "apart": {"node": "ListLength", "inputs": {"List": [1]}}}})
        results = graph.run()
        self.assertEqual({k: r.upstream_errors for k, r in results.items()},
                         {"bad": (), "next": ("bad",), "last": ("bad",), "apart": ()})
        with self.assertRaises(ordwyn.NodeError) as caught:
            graph.run(fail_on_error=True)
        self.assertIn("bad: frequency: The cull frequency cannot be negative!", str(caught.exception))
        self.assertEqual(caught.exception.result, results)

    def test_dot_is_the_commands(self):
        path = example("graphs", "weave-and-flatten.json")
        status, out, _ = command("graph", path, "--dot")
        self.assertEqual(status, 0)
        self.assertEqual(ordwyn.Graph(path).dot(), out)

    def test_trace_is_the_commands(self):
        # Every example graph, and one given inputs of its own: the same
        # places and origins as `ordwyn run --trace`.
        cases = [(path, {}) for path in sorted(glob.glob(example("graphs", "*.json")))
                 if not path.endswith(".expected.json")]
        cases.append((example("graphs", "named-inputs.json"), {"scores": [4, 4, 2], "every": 3}))
        for path, inputs in cases:
            with self.subTest(graph=os.path.basename(path), inputs=inputs):
                args = [a for name, v in inputs.items() for a in ("--input", "%s=%s" % (name, json.dumps(v)))]
                status, out, err = command("run", path, "--trace", *args)
                self.assertEqual(status, 0, err)
                self.assertEqual(ordwyn.Graph(path).trace(inputs), json.loads(out)["trace"])
        trace = ordwyn.Graph(example("graphs", "named-inputs.json")).trace(scores=[4, 4, 2])
        self.assertEqual(trace["sampled.outputList[0]"], "inputs.scores[0]")
        self.assertEqual(trace["count.Length[0]"], "count.Length[0]")  # made by the node
        with self.assertRaises(MemoryError):
            ordwyn.Graph(example("graphs", "named-inputs.json")).trace(scores=list(range(10**6)), max_memory=1 << 20)

    def test_bad_graphs(self):
        cycle = {"nodes": {"a": {"node": "CullN", "inputs": {"listBase": {"from": "b.outputList"}}},
                           "b": {"node": "CullN", "inputs": {"listBase": {"from": "a.outputList"}}}}}
        cases = [
            (cycle, ordwyn.BadDocument, "cycle through a, b"),
            ({"nodes": {"a": {"node": "CullN", "inputs": {"listBase": {"from": "z.x"}}}}}, ordwyn.BadDocument,
             "unknown node id 'z'"),
            ({"nodes": {"a": {"node": "CullN", "inputs": {"listBase": [2**33]}}}}, OverflowError,
             "nodes.a.inputs.listBase[0]: integer"),
            ("/nonexistent/graph.json", FileNotFoundError, ""),
            (42, TypeError, "Graph takes a path, a dict or JSON text"),
        ]
        for source, error, text in cases:
            with self.subTest(source=source), self.assertRaises(error) as caught:
                ordwyn.Graph(source)
            self.assertIn(text, str(caught.exception))

    def test_typed_nulls_in_a_dict_document(self):
        graph = ordwyn.Graph({"node": "CountSubLists", "inputs": {"List": [ordwyn.Null("List"), {"null": "List"}, None]}})
        self.assertEqual(graph.run()["CountSubLists"].outputs, {"Count": [2]})


class AgreementWithTheCommand(unittest.TestCase):
    def test_every_example(self):
        files = sorted(glob.glob(example("nodes", "*.json")) + glob.glob(example("graphs", "*.json")))
        files = [f for f in files if not f.endswith(".expected.json")]
        self.assertGreater(len(files), 0)
        texts = [pathlib.Path(f).read_text(encoding="utf-8") for f in files]
        printed = ordwyn.run_batch(texts, as_json=True)
        structured = ordwyn.run_batch(texts)
        for f, text, mine, result in zip(files, texts, printed, structured):
            with self.subTest(example=os.path.basename(f)):
                status, out, _ = command("run", f)
                self.assertEqual(status, 0)
                self.assertEqual(mine + "\n", out)
                # The Python form says the same as the text.
                want = json.loads(out)
                if "nodes" in want:
                    self.assertEqual(list(result), list(want["nodes"]))
                    pairs = [(result[k], want["nodes"][k]) for k in want["nodes"]]
                else:
                    pairs = [(result, want)]
                for r, w in pairs:
                    self.assertEqual(list(r.outputs), [o["port"] for o in w["outputs"]])
                    self.assertEqual([m.text for m in r.messages], [m["text"] for m in w["messages"]])


if __name__ == "__main__":
    unittest.main()
