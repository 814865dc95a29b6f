"""NumPy arrays as inputs, and the module without NumPy."""
import os
import subprocess
import sys
import unittest

import ordwyn

try:
    import numpy as np
except ImportError:  # the module works without it; these tests need it
    np = None


def cull(values, frequency=0):
    return ordwyn.run("CullN", listBase=values, frequency=frequency).outputs["outputList"]


@unittest.skipIf(np is None, "NumPy is not installed")
class Arrays(unittest.TestCase):
    def test_arrays_read_as_lists(self):
        cases = [
            ("int32", np.array([-2**31, 0, 2**31 - 1], dtype=np.int32), [-2**31, 0, 2**31 - 1], int),
            ("int64 within 32 bits", np.array([-5, 7], dtype=np.int64), [-5, 7], int),
            ("float64 with nan", np.array([0.5, np.nan, -np.inf]), [0.5, "nan", -float("inf")], float),
            ("bool", np.array([True, False]), [True, False], bool),
            ("str", np.array(["a", "bé"]), ["a", "bé"], str),
            ("object", np.array([1, "x", None], dtype=object), [1, "x", None], None),
            ("strided", np.arange(10, dtype=np.int32)[::3], [0, 3, 6, 9], int),
            ("reversed", np.arange(3.0)[::-1], [2.0, 1.0, 0.0], float),
            ("empty", np.zeros(0, dtype=np.int32), [], None),
            ("big-endian", np.array([1, -2], dtype=">i4"), [1, -2], int),
            ("int16", np.array([1, -2], dtype=np.int16), [1, -2], int),
            ("masked", np.ma.masked_array([1, 2, 3], mask=[False, True, False]), [1, None, 3], None),
        ]
        for name, array, want, kind in cases:
            with self.subTest(name):
                for got in (cull(array), cull([array])[0], ordwyn.run_batch(
                        [{"node": "CullN", "inputs": {"listBase": array, "frequency": 0}}], threads=1)[0]
                        .outputs["outputList"]):
                    self.assertEqual([("nan" if isinstance(v, float) and v != v else v) for v in got], want)
                    if kind is not None:
                        self.assertTrue(all(type(v) is kind for v in got))

    def test_arrays_that_do_not_convert(self):
        for array, error, text in [
            (np.array([1, 2**40]), OverflowError, "listBase[1]: integer 1099511627776 is outside the signed 32-bit range"),
            (np.zeros((2, 2)), TypeError, "listBase: arrays of 2 dimensions do not convert"),
            (np.array([1, object()], dtype=object), TypeError, "listBase[1]: cannot convert object"),
        ]:
            with self.subTest(text):
                with self.assertRaises(error) as caught:
                    cull(array)
                self.assertIn(text, str(caught.exception))

    def test_limits_hold_while_an_array_is_read(self):
        with self.assertRaises(MemoryError):
            ordwyn.run("CullN", listBase=np.zeros(10**6, dtype=np.int32), frequency=0, max_memory=1 << 20)


@unittest.skipIf(np is None, "NumPy is not installed")
class AsNumpy(unittest.TestCase):
    def test_outputs_of_one_numeric_type_come_back_as_arrays(self):
        cases = [
            ("ints", [3, -1, 2**31 - 1], np.int32),
            ("floats", [0.5, float("nan"), -1.0], np.float64),
            ("bools", [True, False, True], np.bool_),
        ]
        for name, values, dtype in cases:
            with self.subTest(name):
                got = ordwyn.run("CullN", listBase=values, frequency=0, as_numpy=True).outputs["outputList"]
                self.assertIsInstance(got, np.ndarray)
                self.assertEqual(got.dtype, dtype)
                np.testing.assert_array_equal(got, np.array(values, dtype=dtype))
        # Two outputs at once, from a graph too.
        sorted_ = ordwyn.run("SortList", keysList=[3, 1, 2], values=[0.5, 1.5, 2.5], as_numpy=True).outputs
        np.testing.assert_array_equal(sorted_["keysListOutput"], [1, 2, 3])
        np.testing.assert_array_equal(sorted_["valuesListOutput"], [1.5, 2.5, 0.5])
        graph = ordwyn.Graph({"nodes": {"c": {"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": 2}}}})
        np.testing.assert_array_equal(graph.run(as_numpy=True)["c"].outputs["outputList"], [1, 3])
        self.assertIsInstance(graph.run()["c"].outputs["outputList"], list)
        # The batches too, on one thread and on several.
        documents = [{"node": "CullN", "inputs": {"listBase": values, "frequency": 0}}
                     for values in ([1, 2], [0.5], [True, False], ["a"], [1, 2.5], [])] * 3
        for threads in (1, 4):
            got = [r.outputs.get("outputList") for r in ordwyn.run_batch(documents, threads, as_numpy=True)]
            self.assertEqual([type(v) for v in got[:6]], [np.ndarray] * 3 + [list] * 3)
            self.assertEqual([v.dtype for v in got[:3]], [np.int32, np.float64, np.bool_])
            self.assertEqual([v.tolist() for v in got[:3]], [[1, 2], [0.5], [True, False]])
        batch = graph.run_batch([{}, {}], as_numpy=True)
        np.testing.assert_array_equal(batch[1]["c"].outputs["outputList"], [1, 3])
        with self.assertRaises(ValueError) as caught:
            ordwyn.run_batch(documents, as_numpy=True, as_json=True)
        self.assertIn("as_numpy=True and as_json=True exclude each other", str(caught.exception))

    def test_other_outputs_stay_lists(self):
        for name, values in [
            ("strings", ["a", "b"]),
            ("ints and floats", [1, 2.5]),
            ("ints and bools", [1, True]),
            ("a null", [1, None]),
            ("a value marked not valid", [1, ordwyn.Invalid(2)]),
            ("nested", [[1, 2], [3]]),
            ("empty", []),
        ]:
            with self.subTest(name):
                got = ordwyn.run("CullN", listBase=values, frequency=0, as_numpy=True).outputs.get("outputList", [])
                self.assertIsInstance(got, list)
                self.assertEqual(got, ordwyn.run("CullN", listBase=values, frequency=0).outputs.get("outputList", []))


class WithoutNumPy(unittest.TestCase):
    def test_the_module_works_with_numpy_hidden(self):
        script = (
            "import sys\n"
            "class Block:\n"
            "    def find_spec(self, name, path=None, target=None):\n"
            "        if name == 'numpy' or name.startswith('numpy.'):\n"
            "            raise ImportError('numpy hidden')\n"
            "sys.meta_path.insert(0, Block())\n"
            "import ordwyn\n"
            "assert 'numpy' not in sys.modules\n"
            "r = ordwyn.run('CullN', listBase=[1, 2, 3], frequency=3)\n"
            "assert r.outputs['outputList'] == [1, 2], r\n"
            "assert 'numpy' not in sys.modules\n"
            "try:\n"
            "    ordwyn.run('CullN', listBase=[1], frequency=0, as_numpy=True)\n"
            "except ImportError as e:\n"
            "    assert 'as_numpy=True needs NumPy' in str(e), e\n"
            "else:\n"
            "    raise AssertionError('as_numpy=True without NumPy')\n"
            "print('ok')\n")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), "ok")


if __name__ == "__main__":
    unittest.main()
