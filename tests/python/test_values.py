"""Python values to the runtime and back."""
import random
import enum
import math
import copy
import pickle
import unittest

import ordwyn
from support import example, passthrough


def same(a, b):
    """Equal and of the same types all the way down (1, 1.0 and True differ)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    if isinstance(a, ordwyn.Invalid):
        return same(a.value, b.value)
    return a == b


class Color(enum.IntEnum):
    RED = 7


class Index:
    def __index__(self):
        return 12


class Conversions(unittest.TestCase):
    def test_round_trip(self):
        # (given, what comes back)
        cases = [
            (0, 0),
            (-(2**31), -(2**31)),
            (2**31 - 1, 2**31 - 1),
            # Around 2^30, where an int takes a second digit (read in place).
            (2**30 - 1, 2**30 - 1),
            (2**30, 2**30),
            (-(2**30), -(2**30)),
            (-(2**30) - 1, -(2**30) - 1),
            (2**30 + 12345, 2**30 + 12345),
            (True, True),
            (False, False),
            (1.5, 1.5),
            (-0.0, -0.0),
            (float("inf"), float("inf")),
            (float("nan"), float("nan")),
            (1e-300, 1e-300),
            ("", ""),
            ("héllo ✓ 𝄞", "héllo ✓ 𝄞"),
            ("a\x00b\n", "a\x00b\n"),
            ("a\udcff", "a\udcff"),  # a byte that is not UTF-8, as results give it
            (None, None),
            (ordwyn.Null("Integer"), ordwyn.Null("Integer")),
            (ordwyn.Null("List"), ordwyn.Null("List")),
            (ordwyn.Null("String"), ordwyn.Null("String")),
            (ordwyn.Null("Object"), None),  # a plain None is the Object null
            ([], []),
            ([1, [2.0, ["x", [None, [True]]]]], [1, [2.0, ["x", [None, [True]]]]]),
            ((1, (2, 3)), [1, [2, 3]]),  # tuples are lists
            (ordwyn.Invalid(5), ordwyn.Invalid(5)),
            (ordwyn.Invalid("s"), ordwyn.Invalid("s")),
            (ordwyn.Invalid([1, ordwyn.Invalid(2)]), ordwyn.Invalid([1, ordwyn.Invalid(2)])),
            (ordwyn.Invalid(None), None),  # every null is invalid already
            (Color.RED, 7),
            (Index(), 12),
        ]
        given = [g for g, _ in cases]
        back = passthrough(given)
        self.assertEqual(len(back), len(cases))
        for (g, want), got in zip(cases, back):
            with self.subTest(given=g):
                self.assertTrue(same(got, want), f"{g!r} came back as {got!r}, not {want!r}")

    def test_items_passed_on_are_the_objects_given(self):
        big, text, number, inner = 10**6 + 1, "some text", 2.5, [1]
        given = [big, text, number, inner, big]
        back = ordwyn.run("CullN", listBase=given, frequency=0).outputs["outputList"]
        self.assertTrue(all(a is b for a, b in zip(back[:3] + back[4:], [big, text, number, big])))
        self.assertIsNot(back[3], inner)  # lists come back new: mutating one leaves the other alone
        self.assertEqual(back[3], inner)
        # Past long runs of items left out, later items still come back as given.
        firsts = ["".join(["item-", str(k)]) for k in range(5)]
        runs = [x for k, first in enumerate(firsts) for x in [first] + ["".join(["item-", "0"]) for _ in range(20 * k)]]
        kept = ordwyn.run("RemoveDuplicates", ListInput=runs).outputs["ListOutput"]
        self.assertEqual(kept, firsts)
        self.assertTrue(all(a is b for a, b in zip(kept, firsts)))
        # Reordered too, within a few places of the given order.
        reversed_back = ordwyn.run("ReverseList", List=given).outputs["ReversedList"]
        self.assertEqual(reversed_back, given[::-1])
        # From nested lists and tuples, and a port's one value.
        nested = ordwyn.run("CullN", listBase=[(big, [text])], frequency=0).outputs["outputList"]
        self.assertIs(nested[0][0], big)
        self.assertIs(nested[0][1][0], text)
        self.assertIs(ordwyn.run("CullN", listBase=text, frequency=0).outputs["outputList"][0], text)

    def test_items_passed_on_in_any_order_are_the_objects_given(self):
        # Results in an order of their own (sorted, transposed, from several
        # ports) find each item's object wherever it was given.
        rng = random.Random(3)
        keys = [10**6 + rng.randrange(10**5) for _ in range(3000)]
        texts = ["".join(["v", str(k)]) for k in range(3000)]
        floats = [k + 0.25 for k in range(3000)]
        matrix = [[10**6 + r * 100 + c for c in range(40)] for r in range(40)]
        for name, result, given in [
            ("sorted keys", lambda: ordwyn.run("SortList", keysList=keys, values=texts).outputs["keysListOutput"], keys),
            ("sorted values", lambda: ordwyn.run("SortList", keysList=keys, values=texts).outputs["valuesListOutput"],
             texts),
            ("sorted floats", lambda: ordwyn.run("SortList", keysList=keys, values=floats).outputs["valuesListOutput"],
             floats),
            ("transposed", lambda: [x for c in ordwyn.run("TransposeList", List=matrix).outputs["List"] for x in c],
             [x for r in matrix for x in r]),
            ("merged", lambda: ordwyn.run("Merge", List1=texts[:10], List2=keys[:10], List22=floats[:10],
                                          List21=texts[10:20]).outputs["MergedList"],
             texts[:20] + floats[:10] + keys[:10]),
        ]:
            with self.subTest(name):
                back = result()
                objects = {id(x) for x in given}
                self.assertEqual(sorted(map(repr, back)), sorted(map(repr, given)))
                self.assertTrue(all(id(x) in objects for x in back))

    def test_items_of_a_list_changed_while_read(self):
        # An item's __index__ may change the list it is read from: what its
        # places hold then is no longer what the node was given, and the
        # result makes its own objects of the values given.
        big, text = 10**6 + 1, "some text"

        class Change:
            def __init__(self, change):
                self.change = change

            def __index__(self):
                self.change()
                return 0

        for name, change in [("replaced", lambda: given.__setitem__(slice(0, 2), ["other", 2.5])),
                             ("cleared", lambda: given.clear()),
                             ("moved", lambda: given.reverse())]:
            with self.subTest(name):
                given = [big, text, Change(change)]
                back = ordwyn.run("CullN", listBase=given, frequency=0).outputs["outputList"]
                self.assertEqual(back, [big, text, 0])
                self.assertEqual([type(v) for v in back], [int, str, int])
        # The same for a result in an order of its own (sorted, so found by
        # address): replaced places give values made anew.
        given = [10**6 + k for k in range(100, 0, -1)]
        given.append(Change(lambda: given.__setitem__(slice(0, 50), [7] * 50)))
        back = ordwyn.run("SortList", keysList=given, values=list(range(101))).outputs["keysListOutput"]
        self.assertEqual(back, [0] + [10**6 + k for k in range(1, 101)])
        self.assertNotIn(7, back)

    def test_integers_keep_their_values_through_a_node(self):
        # A node that orders by value shows what each int was read as (a
        # round trip alone hands the given objects back).
        edges = [-(2**31), -(2**31) + 1, -(2**30) - 1, -(2**30), -(2**30) + 1, -1, 0, 1, 2**30 - 1, 2**30, 2**30 + 1,
                 2**31 - 2, 2**31 - 1]
        keys = edges[::-1] + edges
        back = ordwyn.run("SortList", keysList=keys, values=[repr(k) for k in keys]).outputs["valuesListOutput"]
        self.assertEqual([int(v) for v in back], sorted(keys))

    def test_deep_nesting_within_the_limit(self):
        deep = 0
        for _ in range(999):
            deep = [deep]
        back = passthrough([deep])[0]
        for _ in range(999):
            back = back[0]
        self.assertEqual(back, 0)

    def test_values_that_do_not_convert(self):
        loop = []
        loop.append(loop)
        too_deep = 0
        for _ in range(1001):
            too_deep = [too_deep]
        cases = [
            (2**31, OverflowError, "listBase[1]: integer 2147483648 is outside the signed 32-bit range"),
            (-(2**31) - 1, OverflowError, "listBase[1]: integer -2147483649 is outside"),
            (2**60 - 1, OverflowError, "listBase[1]: integer 1152921504606846975 is outside"),  # two digits, too large
            (-(2**60) + 1, OverflowError, "listBase[1]: integer -1152921504606846975 is outside"),
            (10**100, OverflowError, "listBase[1]: integer is outside"),
            ([[1, 2**40]], OverflowError, "listBase[1][0][1]: integer"),
            ({1, 2}, TypeError, "listBase[1]: cannot convert set"),
            (b"bytes", TypeError, "listBase[1]: cannot convert bytes"),
            ({"a": 1}, TypeError, "listBase[1]: cannot convert dict"),
            (object(), TypeError, "listBase[1]: cannot convert object"),
            (ordwyn.Invalid(object()), TypeError, "listBase[1]: cannot convert object"),
            (loop, ValueError, "nesting deeper than 1000 levels"),
            (too_deep, ValueError, "nesting deeper than 1000 levels"),
            ("\ud800", UnicodeEncodeError, ""),
            ("a\udcff\ud800", UnicodeEncodeError, ""),
        ]
        for value, error, text in cases:
            with self.subTest(value=type(value).__name__):
                with self.assertRaises(error) as caught:
                    ordwyn.run("CullN", listBase=[0, value], frequency=0)
                self.assertIn(text, str(caught.exception))

    def test_port_values(self):
        # A list or tuple gives the port's values, anything else one value.
        length = lambda **ports: ordwyn.run("ListLength", **ports).outputs["Length"]
        self.assertEqual(length(List=[1, 2, 3]), [3])
        self.assertEqual(length(List=(1, 2)), [2])
        self.assertEqual(length(List=[[1, 2, 3]]), [1])
        self.assertEqual(length(List="abc"), [1])
        self.assertEqual(length(List=[]), [0])
        # Inputs as a dict, or mixed with keywords; the same port twice is refused.
        self.assertEqual(ordwyn.run("CullN", {"listBase": [1, 2, 3]}, frequency=2).outputs, {"outputList": [1, 3]})
        with self.assertRaises(TypeError):
            ordwyn.run("CullN", {"frequency": 2}, frequency=3)

    def test_null_and_invalid_objects(self):
        self.assertEqual(ordwyn.Null("Double").type, "Double")
        self.assertEqual(repr(ordwyn.Null("Boolean")), "ordwyn.Null('Boolean')")
        self.assertNotEqual(ordwyn.Null("Integer"), ordwyn.Null("String"))
        self.assertEqual(len({ordwyn.Null("Integer"), ordwyn.Null("Integer")}), 1)
        self.assertEqual(ordwyn.Invalid([1]).value, [1])
        self.assertNotEqual(ordwyn.Invalid(1), 1)
        with self.assertRaises(ValueError):
            ordwyn.Null("Float")

    def test_every_type_pickles_with_every_protocol(self):
        graph = ordwyn.Graph(example("graphs", "named-inputs.json"))
        values = [ordwyn.Null("Double"), ordwyn.Invalid(ordwyn.Null("Integer")), ordwyn.Invalid([1, "a"]),
                  ordwyn.run("CullN", listBase=[ordwyn.Null("String"), ordwyn.Invalid(2.5), None], frequency=0),
                  ordwyn.run("CullN", listBase=[1], frequency=-1).messages[0], graph.run()]
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for value in values:
                with self.subTest(protocol=protocol, value=value):
                    self.assertEqual(pickle.loads(pickle.dumps(value, protocol)), value)
                    self.assertEqual(copy.deepcopy(value), value)
            with self.subTest(protocol=protocol, value=graph):
                again = pickle.loads(pickle.dumps(graph, protocol))
                self.assertEqual((again.node_ids, again.run(every=3)), (graph.node_ids, graph.run(every=3)))
            with self.subTest(protocol=protocol, value="exceptions"):
                with self.assertRaises(ordwyn.NodeError) as caught:
                    ordwyn.run_batch([{"node": "CullN", "inputs": {"listBase": [1], "frequency": -1}}],
                                     fail_on_error=True)
                e = caught.exception
                again = pickle.loads(pickle.dumps(e, protocol))
                self.assertEqual((type(again), again.args, again.index, again.result),
                                 (ordwyn.NodeError, e.args, 0, e.result))

    def test_typed_nulls_reach_the_nodes(self):
        nulls = ordwyn.run(
            "NullItem", Item=[None, ordwyn.Null("Integer"), ordwyn.Invalid(3), 3]
        ).outputs
        self.assertEqual(nulls["NullFlags"], [True, True, False, False])
        self.assertEqual(nulls["InvalidFlags"], [True, True, True, False])
        # CountSubLists counts a null of the list type as a list, not other nulls.
        count = ordwyn.run("CountSubLists", List=[ordwyn.Null("List"), None, [1]]).outputs
        self.assertEqual(count, {"Count": [2]})


if __name__ == "__main__":
    unittest.main()
