"""Batches on several threads: order, progress, failures in their place."""
import json
import unittest

import ordwyn


def document(i):
    # Results that differ per document, so that any mix-up shows.
    return {"node": "CullN", "inputs": {"listBase": list(range(i % 50)), "frequency": 1 + i % 7}}


class Batches(unittest.TestCase):
    def test_results_in_input_order(self):
        docs = [document(i) for i in range(3000)]
        expected = [ordwyn.run(d["node"], d["inputs"]) for d in docs]
        for threads in (1, 4, None):
            with self.subTest(threads=threads):
                self.assertEqual(ordwyn.run_batch(docs, threads=threads), expected)
        # JSON text, str or bytes, in the same order.
        texts = [json.dumps(d) for d in docs]
        texts[1::2] = [t.encode() for t in texts[1::2]]
        self.assertEqual(ordwyn.run_batch(texts, threads=4), expected)

    def test_progress(self):
        calls = []
        docs = [document(i) for i in range(1000)]
        ordwyn.run_batch(docs, threads=3, progress=lambda done, total: calls.append((done, total)))
        self.assertEqual(calls[-1], (1000, 1000))
        dones = [d for d, _ in calls]
        self.assertEqual(dones, sorted(set(dones)))
        self.assertTrue(all(t == 1000 for _, t in calls))
        self.assertLessEqual(len(calls), 101)

    def test_a_progress_line(self):
        import contextlib
        import io
        import re

        for call in (lambda **o: ordwyn.run_batch([document(i) for i in range(500)], threads=2, **o),
                     lambda **o: ordwyn.Graph({"node": "ListLength"}).run_batch([{}] * 500, **o)):
            written = io.StringIO()
            with contextlib.redirect_stderr(written):
                results = call(progress=True)
            self.assertEqual(len(results), 500)
            lines = written.getvalue().split("\r")
            self.assertTrue(re.fullmatch(r"500/500 \(100%\), \d+/s, [\d.]+ s, 0\.0 s left *", lines[-3]), lines[-3:])
            self.assertEqual(lines[-2].strip(), "")
            self.assertEqual(lines[-1], "")  # cleared at the end
            self.assertEqual(len(call(progress=False)), 500)

    def test_a_callback_may_change_the_documents_list(self):
        # Documents are still being read while progress is reported.
        docs = [document(i) for i in range(5000)]
        expected = [ordwyn.run(d["node"], d["inputs"]) for d in docs]
        for threads in (1, 4):
            given = list(docs)
            with self.subTest(threads=threads):
                self.assertEqual(ordwyn.run_batch(given, threads=threads, progress=lambda done, total: given.clear()),
                                 expected)

    def test_a_raising_callback_stops_the_batch(self):
        seen = []

        def stop(done, total):
            seen.append(done)
            if done >= 200:
                raise KeyError("enough")

        with self.assertRaises(KeyError):
            ordwyn.run_batch([document(i) for i in range(20000)], threads=4, progress=stop)
        self.assertLess(seen[-1], 20000)
        # Also when it raises on counting a document that could not be read
        # (17), while the documents before it are still running: it is
        # called no more.
        seen.clear()

        def stop_at_once(done, total):
            seen.append(done)
            raise KeyError("enough")

        docs = [document(i) for i in range(50)]
        docs[10] = 17
        for threads in (1, 4):
            with self.subTest(threads=threads), self.assertRaises(KeyError):
                seen.clear()
                ordwyn.run_batch(docs, threads=threads, progress=stop_at_once, return_exceptions=True)
            self.assertEqual(len(seen), 1)

    def test_failures_in_their_place(self):
        docs = [document(0), {"node": "Nope"}, "{not json", {"node": "CullN", "inputs": {"listBase": [2**40]}},
                {"node": "CullN", "inputs": {"listBase": [1], "frequency": -1}}, 17, document(6)]
        results = ordwyn.run_batch(docs, threads=2, return_exceptions=True)
        kinds = [type(r) for r in results]
        self.assertEqual(kinds, [ordwyn.Result, ordwyn.BadDocument, ordwyn.BadDocument, OverflowError,
                                 ordwyn.Result, TypeError, ordwyn.Result])
        self.assertEqual([(i, r.index) for i, r in enumerate(results) if isinstance(r, Exception)],
                         [(i, i) for i in (1, 2, 3, 5)])
        self.assertIn("documents[3].inputs.listBase[0]", str(results[3]))
        strict = ordwyn.run_batch(docs[4:5], fail_on_error=True, return_exceptions=True)
        self.assertIsInstance(strict[0], ordwyn.NodeError)
        # Without return_exceptions the first failure in input order raises.
        with self.assertRaises(ordwyn.BadDocument) as caught:
            ordwyn.run_batch(docs[:3], threads=2)
        self.assertEqual(caught.exception.index, 1)

    def test_first_failure_in_input_order(self):
        # Reading a document that fails (17 is no document) and running one
        # that fails (no such node): whichever comes first in the batch is
        # the one raised, while the workers are busy with what came before.
        for threads in (1, 4):
            for first, second, raised in ((17, {"node": "Nope"}, TypeError),
                                          ({"node": "Nope"}, 17, ordwyn.BadDocument)):
                docs = [document(i) for i in range(3000)]
                docs[100], docs[2500] = first, second
                with self.subTest(threads=threads, raised=raised.__name__):
                    with self.assertRaises(raised) as caught:
                        ordwyn.run_batch(docs, threads=threads)
                    self.assertEqual(caught.exception.index, 100)
                    results = ordwyn.run_batch(docs, threads=threads, return_exceptions=True)
                    self.assertEqual([i for i, r in enumerate(results) if isinstance(r, Exception)], [100, 2500])
                    self.assertEqual(results[99], ordwyn.run("CullN", document(99)["inputs"]))
                    self.assertEqual(results[2999], ordwyn.run("CullN", document(2999)["inputs"]))

    def test_small_and_large_documents_mixed(self):
        # Small documents and results are kept together, large ones apart:
        # a mix of both, as dicts and as text, in order.
        def sized(i):
            n = 3000 if i % 5 == 2 else i % 7
            return {"node": "CullN", "inputs": {"listBase": [f"s{i}-{k}" for k in range(n)], "frequency": 2}}
        docs = [sized(i) for i in range(400)]
        docs[3::4] = [json.dumps(d) for d in docs[3::4]]
        expected = [ordwyn.run("CullN", (json.loads(d) if isinstance(d, str) else d)["inputs"]) for d in docs]
        for threads in (1, 3):
            with self.subTest(threads=threads):
                self.assertEqual(ordwyn.run_batch(docs, threads=threads), expected)
        graph = ordwyn.Graph({"inputs": {"items": {"required": True}},
                              "nodes": {"n": {"node": "CullN", "inputs": {"listBase": {"input": "items"}}}}})
        inputs = [{"items": d["inputs"]["listBase"]} for d in map(sized, range(60))]
        self.assertEqual(graph.run_batch(inputs, threads=3), [graph.run(i) for i in inputs])

    def test_memory_limit_per_document(self):
        big = {"node": "CullN", "inputs": {"listBase": list(range(200000)), "frequency": 0}}
        results = ordwyn.run_batch([document(1), big, document(2)], threads=2, max_memory=1 << 20,
                                   return_exceptions=True)
        self.assertEqual([type(r) for r in results], [ordwyn.Result, MemoryError, ordwyn.Result])

    def test_graph_batches(self):
        graph = ordwyn.Graph({"inputs": {"items": {"required": True}},
                              "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"input": "items"}}},
                                        "m": {"node": "CullN", "inputs": {"listBase": {"from": "n.Length"}}}}})
        inputs = [{"items": list(range(i % 13))} for i in range(500)]
        results = graph.run_batch(inputs, threads=4)
        self.assertEqual([r["m"].outputs["outputList"] for r in results], [[i % 13] for i in range(500)])
        self.assertEqual(results, [graph.run(i) for i in inputs])
        failed = graph.run_batch([{"items": [1]}, {}, {"items": [1], "other": 2}], return_exceptions=True)
        self.assertEqual([type(r) for r in failed], [dict, ordwyn.BadDocument, ordwyn.BadDocument])

    def test_arguments(self):
        for bad in (0, -2):
            with self.subTest(threads=bad), self.assertRaises(ValueError):
                ordwyn.run_batch([document(1)], threads=bad)
        self.assertEqual(ordwyn.run_batch([]), [])
        self.assertEqual(ordwyn.run_batch(iter([document(3)])), [ordwyn.run("CullN", document(3)["inputs"])])


if __name__ == "__main__":
    unittest.main()
