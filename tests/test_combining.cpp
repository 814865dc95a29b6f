// Combining nodes: merging, merging at a level, pattern merges, weaving and
// the set operations.
#include "Harness.h"

#include "Korvel/ListManagement/NodeTemplates.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

using namespace ordwyn::test;
using Korvel::UString;
using Korvel::Rule::CompositeObjectProxy;
using Korvel::Rule::Identifier;
using Korvel::Rule::ObjectProxy;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Values;

namespace {

// Where an output item must come from: the input port and the position there.
// The items of a list proxy.
const Korvel::Rule::ProxyList& ItemsOf(const ObjectProxy* value)
{
    // The cast is unchecked, so `value` must really be a list proxy. The result is a reference,
    // and the proxy has to outlive its use.
    return static_cast<const CompositeObjectProxy*>(value)->Items();
}

// A chain of `depth` lists around `leaf`, made by the test itself: quicker
// than making them one by one through an evaluation, and the nodes only read
// them. The outermost list is chain.back().
std::deque<CompositeObjectProxy> Chain(std::size_t depth, ObjectProxy* leaf)
{
    // A deque, because each list holds a pointer to the one made before it and `emplace_back` on a
    // deque leaves existing elements where they are. A vector would move them as it grew and leave
    // those pointers dangling. Returning the deque keeps the addresses too.
    std::deque<CompositeObjectProxy> chain;
    ObjectProxy* inner = leaf;
    // With depth 3 and leaf 7 this makes `[7]`, `[[7]]` and `[[[7]]]` in that order. A depth of 0
    // leaves the deque empty, and then `back()` must not be called.
    for (std::size_t i = 0; i < depth; ++i) {
        chain.emplace_back(Korvel::Rule::Types::List());
        chain.back().Append(inner);
        inner = &chain.back();
    }
    return chain;
}

} // namespace

// ---- Merge, MergeV1 ----

TEST(Merge, Cases)
{
    // These rows suit both nodes because their family ports are written in name order, so visiting
    // by name and visiting in the node's order come to the same.
    NodeCases({"Merge", "MergeV1"}).Expect({
        {"first then second", R"({"List1": ["a", "b"], "List2": ["c"]})", Gives(R"(["a", "b", "c"])")},
        {"empty first", R"({"List1": [], "List2": ["c", "d"]})", Gives(R"(["c", "d"])")},
        {"only the first", R"({"List1": ["a"]})", Gives(R"(["a"])")},
        {"nothing connected", "{}", Gives("[]")},
        {"nulls, nested lists and repeats stay", R"({"List1": [null, [1, [2]]], "List2": [1, null, 1]})",
         Gives("[null, [1, [2]], 1, null, 1]")},
        {"empty family ports add nothing", R"({"List1": [1], "List2": [], "List2b": [], "List2c": [2]})",
         Gives("[1, 2]")},
    });
}

// Added ports whose names sort differently from the order the node holds
// them in: Merge visits them by name, MergeV1 in the node's order.
TEST(Merge, FamilyPortOrderIsByNameForMergeAndNodeOrderForMergeV1)
{
    // The declared ports `List1` and `List2` come first in the node's order wherever the document
    // puts them, then the added ones as written: `List2z` before `List2a`. By name, `List2a` comes
    // before `List2z`, so only `p` and `z` change places.
    const char* inputs = R"({"List2z": ["z"], "List1": ["a"], "List2a": ["p"], "List2": ["b"]})";
    NodeCases("Merge").Expect({{"by name", inputs, Gives(R"(["a", "b", "p", "z"])")}});
    NodeCases("MergeV1").Expect({{"node order", inputs, Gives(R"(["a", "b", "z", "p"])")}});
}

// ---- MergeAtLevel, MergeAtLevelV1 ----

TEST(MergeAtLevel, Cases)
{
    // Levels count up from the deepest lists. For `[[["a"], ["b"]], [["c"], ["d"]]]`, level 1
    // joins the innermost lists under each parent, giving two lists, and level 2 joins the two
    // parents into one list of four. A level above the height returns the input as it is, while a
    // level below 1 gives an empty output.
    NodeCases({"MergeAtLevel", "MergeAtLevelV1"}).Expect({
        {"level 1 by default", R"({"List": [["a", "b"], ["c", "d"]]})", Gives(R"([["a", "b", "c", "d"]])")},
        {"level 1 of three", R"({"List": [[["a"], ["b"]], [["c"], ["d"]]], "Level": 1})",
         Gives(R"([["a", "b"], ["c", "d"]])")},
        {"level 2 of three", R"({"List": [[["a"], ["b"]], [["c"], ["d"]]], "Level": 2})",
         Gives(R"([[["a"], ["b"], ["c"], ["d"]]])")},
        {"level above the height", R"({"List": [[["a"], ["b"]], [["c"], ["d"]]], "Level": 3})",
         Gives(R"([[["a"], ["b"]], [["c"], ["d"]]])")},
        {"uneven sub-lists", R"({"List": [[["a"], ["b"]], [["c"]]], "Level": 1})", Gives(R"([["a", "b"], ["c"]])")},
        {"flat list", R"({"List": ["a", "b", "c"], "Level": 1})", Gives(R"(["a", "b", "c"])")},
        {"level 0", R"({"List": [["a"], ["b"]], "Level": 0})", Gives("[]")},
        {"level -1", R"({"List": [["a"], ["b"]], "Level": -1})", Gives("[]")},
        {"empty sub-lists", R"({"List": [[], []]})", Gives("[[]]")},
        {"empty list", R"({"List": []})", Gives("[]")},
        {"level from the first leaf", R"({"List": [[["a"], ["b"]], [["c"]]], "Level": [[2], 1]})",
         Gives(R"([[["a"], ["b"], ["c"]]])")},
        {"null level reads 1", R"({"List": [[["a"], ["b"]]], "Level": null})", Gives(R"([["a", "b"]])")},
        // Irregular trees: a plain item where lists are read stands for itself.
        {"scalar and null beside a list", R"({"List": [[1], null, 2]})", Gives("[[1, null, 2]]")},
        {"scalar beside deeper lists", R"({"List": [[["a"]], ["b"]], "Level": 1})", Gives(R"([["a"], ["b"]])")},
        {"a null of the list class is an empty list", R"({"List": [[1], {"null": "List"}, [2]]})",
         Gives("[[1, 2]]")},
    });
}

TEST(MergeAtLevel, IrregularTreeInACheckingBuildDoesNotStopTheHost)
{
    // At this checking level a failed host assertion would end the evaluation. The depth comes
    // from `[2]`, so level 1 works inside each top-level item and yields one list per item: `[1,
    // [2]]` becomes `[1, 2]`, while 3 and null, which have nothing below them, each end up in a
    // list of their own.
    NodeCases({"MergeAtLevel", "MergeAtLevelV1"}).AtCheckingLevel(1).Expect({
        {"scalar and null beside a deeper list", R"({"List": [[1, [2]], 3, null]})", Gives("[[1, 2], [3], [null]]")},
    });
}

// The comparisons here are between proxy pointers, so they test identity: an equal copy of an item
// would not pass.
TEST(MergeAtLevel, MergedListsAreNewAndHoldTheInputsOwnItems)
{
    auto e = Evaluate("MergeAtLevel", R"({"List": [[["a"], ["b"]], [["c"]]], "Level": 2})");
    const Values& out = e.Output("List");
    ASSERT_EQ(out.size(), 1u);
    const ObjectProxy* outer0 = e.Input("List")[0];
    const ObjectProxy* outer1 = e.Input("List")[1];
    EXPECT_NE(out[0], outer0);
    EXPECT_NE(out[0], outer1);
    const auto& merged = ItemsOf(out[0]);
    // Level 2 joins the two outer lists: two children from the first and one from the second, in
    // that order.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], ItemsOf(outer0)[0]);
    EXPECT_EQ(merged[1], ItemsOf(outer0)[1]);
    EXPECT_EQ(merged[2], ItemsOf(outer1)[0]);

    // Above the height: the very proxies that arrived.
    auto same = Evaluate("MergeAtLevel", R"({"List": [["a"], ["b"]], "Level": 5})");
    // The tree is only one level high below the port, so level 5 is out of reach.
    EXPECT_EQ(same.Output("List"), same.Input("List"));
}

// The new lists take the type of the template's List input, not the type of
// the lists that arrived.
TEST(MergeAtLevel, NewListsTakeTheTypeOfTheTemplatesListPort)
{
    // The templates must be loaded before `FindTemplate`, whose result is used below without a
    // null check.
    EnsurePluginLoaded();
    const Identifier custom("Custom");
    for (const char* node : {"MergeAtLevel", "MergeAtLevelV1"}) {
        SCOPED_TRACE(node);
        const Identifier portType =
            Korvel::Runtime::FindTemplate(UString(node))->GetInputPort(UString("List"))->GetValueIdentifier();
        // If the port itself had the type `Custom`, the two possible sources of the type could not
        // be told apart and the test would prove nothing.
        ASSERT_FALSE(portType == custom);
        Evaluation evaluation;
        ObjectProxy* one = evaluation.Integer(1);
        ObjectProxy* two = evaluation.Integer(2);
        // Both arriving lists are `Custom`, so a merged list that copied its type from either of
        // them would fail the check below.
        Values list = {evaluation.List({one}, custom), evaluation.List({two}, custom)};
        auto outcome = evaluation.Run(UString(node), {{UString("List"), list}, {UString("Level"), {evaluation.Integer(1)}}});
        ASSERT_EQ(outcome.outputs.size(), 1u);
        ASSERT_EQ(outcome.outputs[0].values.size(), 1u);
        const ObjectProxy* merged = outcome.outputs[0].values[0];
        EXPECT_TRUE(merged->GetIdentifier() == portType) << merged->GetIdentifier().GetName();
        // The extra brackets are needed because the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        EXPECT_EQ(ItemsOf(merged), (Korvel::Rule::ProxyList{one, two}));
    }
}

// Guards against a walk that calls itself once per level, which could exhaust the stack on input
// this deep. It also checks levels at both ends of the height and one past it.
TEST(MergeAtLevel, HundredThousandLevelsDeep)
{
    EnsurePluginLoaded();
    constexpr std::size_t kDepth = 100000;
    Evaluation evaluation;
    ObjectProxy* leaf = evaluation.Integer(7);
    // The evaluation gets bare pointers into this deque and the outcomes hold them too, so it has
    // to stay alive until the last check.
    std::deque<CompositeObjectProxy> lists = Chain(kDepth, leaf);
    CompositeObjectProxy* chain = &lists.back();
    // The second list from the outside, which is the outermost list's only item.
    ObjectProxy* belowTop = ItemsOf(chain)[0];
    auto run = [&](int level) {
        auto outcome = evaluation.Run(UString("MergeAtLevel"),
                                      {{UString("List"), {chain}}, {UString("Level"), {evaluation.Integer(level)}}});
        // An ASSERT cannot be used in a lambda that returns a value. `at(0)` therefore throws when
        // there is no output, and the test fails there without reading past the end.
        EXPECT_EQ(outcome.outputs.size(), 1u);
        return outcome.outputs.at(0).values;
    };
    // The port's list is depth 0, so the innermost list sits kDepth levels down.
    Values innermost = run(1);
    ASSERT_EQ(innermost.size(), 1u);
    EXPECT_EQ(ItemsOf(innermost[0]), Korvel::Rule::ProxyList{leaf});

    // The highest level that still reaches a list: it joins the port's own items, here one list,
    // so the result holds that list's child.
    Values top = run(static_cast<int>(kDepth));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(ItemsOf(top[0]), Korvel::Rule::ProxyList{belowTop});

    // One level above the height, so the very proxy that was passed in comes back.
    EXPECT_EQ(run(static_cast<int>(kDepth) + 1), Values{chain});
}

// ---- MergePattern ----

TEST(MergePattern, Cases)
{
    // Pattern entries are positions counted from 0, and each entry gives one output item, so the
    // output is as long as the pattern. An empty list is the exception: it gives an empty output
    // and no nulls. An empty pattern is an error even when no list is connected.
    NodeCases("MergePattern").Expect({
        {"indices in pattern order", R"({"List": ["a", "b", "c"], "Pattern": [2, 0, 0]})", Gives(R"(["c", "a", "a"])")},
        {"out of range and negative give nulls", R"({"List": ["a", "b", "c"], "Pattern": [3, -1, 1]})",
         Gives(R"([null, null, "b"])")},
        {"null index gives a null", R"({"List": ["a", "b"], "Pattern": [null, 0]})", Gives(R"([null, "a"])")},
        {"nested list is one item", R"({"List": [[1, 2], 3], "Pattern": [0]})", Gives("[[1, 2]]")},
        {"empty list", R"({"List": [], "Pattern": [0, 1]})", Gives("[]")},
        {"empty pattern", R"({"List": ["a"], "Pattern": []})",
         PortError("Pattern", "The Pattern list can not be empty!")},
        {"no pattern, no list", "{}", PortError("Pattern", "The Pattern list can not be empty!")},
    });
}

// ---- MergePatternV1 ----

TEST(MergePatternV1, Cases)
{
    // Pattern entries are port numbers counted from 1, and there are as many steps as the longest
    // list has items. Step i takes item i of the chosen port, wrapped to that port's length: with
    // `[1, 2]`, four items in A and two in B, the steps take A[0], B[1], A[2] and B[3 mod 2 = 1].
    // One bad entry empties the whole output, even an entry that is not reached: with one-item
    // lists and `[1, 3]` there is only one step, yet nothing comes out.
    NodeCases("MergePatternV1").Expect({
        {"alternating, shorter list wraps", R"({"Pattern": [1, 2], "A": ["a0", "a1", "a2", "a3"], "B": ["b0", "b1"]})",
         Gives(R"(["a0", "b1", "a2", "b1"])")},
        {"one port throughout", R"({"Pattern": [2], "A": ["a0", "a1", "a2", "a3"], "B": ["b0", "b1"]})",
         Gives(R"(["b0", "b1", "b0", "b1"])")},
        {"equal lengths", R"({"Pattern": [1, 2], "A": ["a0", "a1", "a2"], "B": ["b0", "b1", "b2"]})",
         Gives(R"(["a0", "b1", "a2"])")},
        {"empty chosen port gives nothing there", R"({"Pattern": [1, 2], "A": ["a0", "a1", "a2"], "B": []})",
         Gives(R"(["a0", "a2"])")},
        {"ports numbered in the node's order, not by name", R"({"Pattern": [1], "Zeta": ["z"], "Alpha": ["a"]})",
         Gives(R"(["z"])")},
        {"pattern port anywhere in the document", R"({"A": ["a0", "a1"], "Pattern": [2, 1], "B": ["b0", "b1"]})",
         Gives(R"(["b0", "a1"])")},
        {"port number too large", R"({"Pattern": [1, 3], "A": ["a"], "B": ["b"]})", Gives("[]")},
        {"port number 0", R"({"Pattern": [0], "A": ["a"]})", Gives("[]")},
        {"null entry", R"({"Pattern": [1, null], "A": ["a"]})", Gives("[]")},
        {"empty pattern", R"({"Pattern": [], "A": ["a"]})", Gives("[]")},
        {"no list port", R"({"Pattern": [1]})", Gives("[]")},
    });
}

// ---- MethodMerge ----

TEST(MethodMerge, Cases)
{
    // False picks `List0` and true picks `List1`, and step i reads item i of the picked list, so
    // the other list's item at that place is lost. The two choices treat an empty list
    // differently: false falls back to `List1` when `List0` is empty, while true with an empty
    // `List1` adds nothing for that step.
    NodeCases("MethodMerge").Expect({
        {"alternating skips the other list's item",
         R"({"List0": ["a0", "a1", "a2"], "List1": ["b0", "b1", "b2"], "Pattern": [true, false]})",
         Gives(R"(["b0", "a1", "b2"])")},
        {"shorter list wraps", R"({"List0": ["a0", "a1"], "List1": ["b0", "b1", "b2", "b3"], "Pattern": [false]})",
         Gives(R"(["a0", "a1", "a0", "a1"])")},
        {"null entry reads false", R"({"List0": ["a0", "a1"], "List1": ["b0", "b1"], "Pattern": [null, true]})",
         Gives(R"(["a0", "b1"])")},
        {"false with empty List0 takes List1", R"({"List0": [], "List1": ["b0", "b1"], "Pattern": [false, true]})",
         Gives(R"(["b0", "b1"])")},
        {"true with empty List1 takes nothing", R"({"List0": ["a0", "a1"], "List1": [], "Pattern": [true, false]})",
         Gives(R"(["a1"])")},
        {"empty pattern concatenates", R"({"List0": ["a0"], "List1": ["b0", "b1"], "Pattern": []})",
         Gives(R"(["a0", "b0", "b1"])")},
        {"both lists empty", R"({"List0": [], "List1": [], "Pattern": [true]})", Gives("[]")},
    });
}

// ---- Weave, WeaveV1 ----

TEST(Weave, Cases)
{
    // Unlike the merges above, each list has its own place and gives its items one after another
    // without skipping any. The weave ends as soon as the chosen list has nothing left: with `a,
    // b, c` and `x, y` it gives a, x, b, y, c, then turns to the second list and stops. Entries
    // are taken by magnitude and reduced modulo the number of lists, so with two lists 5 names the
    // second and 4 the first. The smallest integer needs care, because its magnitude does not fit
    // a signed 32-bit integer.
    NodeCases({"Weave", "WeaveV1"}).Expect({
        {"no pattern: each list in turn until one runs out", R"({"List0": ["a", "b", "c"], "List1": ["x", "y"]})",
         Gives(R"(["a", "x", "b", "y", "c"])")},
        {"stops when List0 runs out", R"({"List0": ["a", "b"], "List1": ["x", "y", "z"]})",
         Gives(R"(["a", "x", "b", "y"])")},
        {"pattern", R"({"List0": ["a", "b", "c", "d"], "List1": ["x", "y"], "Pattern": [0, 0, 1]})",
         Gives(R"(["a", "b", "x", "c", "d", "y"])")},
        {"one list: every value names it", R"({"List0": ["a", "b"], "Pattern": [1]})", Gives(R"(["a", "b"])")},
        {"List0 never chosen", R"({"List0": ["a"], "List1": ["x", "y"], "Pattern": [1]})", Gives(R"(["x", "y"])")},
        {"values reduce modulo the list count", R"({"List0": ["a", "b"], "List1": ["x", "y"], "Pattern": [5, 4]})",
         Gives(R"(["x", "a", "y", "b"])")},
        {"negative values by magnitude", R"({"List0": ["a"], "List1": ["x"], "List1b": ["p"], "Pattern": [-1, -3]})",
         Gives(R"(["x", "a"])")},
        {"null entry names List0", R"({"List0": ["a", "b"], "List1": ["x"], "Pattern": [null, 1]})",
         Gives(R"(["a", "x", "b"])")},
        // 2^31 modulo 3 is 2: the third list.
        {"smallest integer", R"({"List0": ["a"], "List1": ["x"], "List1b": ["p", "q"], "Pattern": [-2147483648]})",
         Gives(R"(["p", "q"])")},
        {"smallest integer, two lists", R"({"List0": ["a", "b"], "List1": ["x"], "Pattern": [-2147483648]})",
         Gives(R"(["a", "b"])")},
        {"empty List0: nothing woven", R"({"List0": [], "List1": ["x"]})", Gives("[]")},
        {"nothing connected", "{}", Gives("[]")},
        {"empty further lists take no number",
         R"({"List0": ["a", "b"], "List1": [], "List1b": ["p", "q"], "Pattern": [0, 1]})",
         Gives(R"(["a", "p", "b", "q"])")},
        {"nulls and nested lists are items", R"({"List0": [null, [1, 2]], "List1": [[3], null]})",
         Gives("[null, [3], [1, 2], null]")},
    });
}

// Added ports whose names sort differently from the order the node holds
// them in: Weave numbers them by name, WeaveV1 in the node's order.
TEST(Weave, FamilyNumberingIsByNameForWeaveAndNodeOrderForWeaveV1)
{
    // The entries 2 and 3 name the two added ports, so `p` and `z` swap between the nodes. `c` is
    // still woven on the second pass through the pattern, and the next entry, 2, finds its list
    // used up and ends the run.
    const char* inputs =
        R"({"List0": ["a", "b", "c"], "List1z": ["z"], "List1": ["x"], "List1a": ["p"], "Pattern": [0, 2, 0, 3]})";
    // Weave: 1 List1, 2 List1a, 3 List1z. WeaveV1: 1 List1, 2 List1z, 3 List1a.
    NodeCases("Weave").Expect({{"by name", inputs, Gives(R"(["a", "p", "b", "z", "c"])")}});
    NodeCases("WeaveV1").Expect({{"node order", inputs, Gives(R"(["a", "z", "b", "p", "c"])")}});
}

// ---- Union, IntersectList, ExtractSublistWithItem ----

TEST(Union, Cases)
{
    // Items are compared by similarity: 1 matches 1.0, "b" matches "B", and nulls match whatever
    // their class. Repeats within one set go as well as those across the two. When either set is
    // empty there is no output at all, which differs from an empty list.
    NodeCases("Union").Expect({
        {"repeats in both sets go", R"({"SetA": [1, 1.0, 2], "SetB": [3, 1]})", Gives("[1, 2, 3]")},
        {"the first of similar items stays", R"({"SetA": ["a", "b"], "SetB": ["B", "c"]})",
         Gives(R"(["a", "b", "c"])")},
        {"nested lists compared whole", R"({"SetA": [[1, 2], [1]], "SetB": [[1.0, 2], [2, 1]]})",
         Gives("[[1, 2], [1], [2, 1]]")},
        {"nulls are alike", R"({"SetA": [null, 1], "SetB": [{"null": "Integer"}]})", Gives("[null, 1]")},
        {"empty SetB: no output", R"({"SetA": [1], "SetB": []})", Nothing()},
        {"empty SetA: no output", R"({"SetA": [], "SetB": [1]})", Nothing()},
    });
}

TEST(IntersectList, Cases)
{
    // Each item of `list1` claims one similar item of `list2` that is still free. With `[1, 2, 1,
    // 1]` against `[1, 5, 1]`, the first 1 takes position 0, 2 finds nothing, the second 1 takes
    // position 2 and the third finds no partner left, giving `[1, 1]`. Unlike Union, an empty
    // input here gives an empty list.
    NodeCases("IntersectList").Expect({
        {"one partner, one item", R"({"list1": [1, 1, 2], "list2": [1.0]})", Gives("[1]")},
        {"as many as there are partners", R"({"list1": [1, 1], "list2": [1.0, 1]})", Gives("[1, 1]")},
        {"list1 order, list1 items", R"({"list1": [3, "a", 2, 3], "list2": [2.0, "A", 3.0, 5]})",
         Gives(R"([3, "a", 2])")},
        {"taken partners are passed over", R"({"list1": [1, 2, 1, 1], "list2": [1, 5, 1]})", Gives("[1, 1]")},
        {"nested lists compared whole", R"({"list1": [[1, [2]], [3]], "list2": [[3, 3], [1, [2.0]]]})",
         Gives("[[1, [2]]]")},
        {"empty list2", R"({"list1": [1], "list2": []})", Gives("[]")},
        {"empty list1", R"({"list1": [], "list2": [1]})", Gives("[]")},
    });
}

TEST(ExtractSublistWithItem, Cases)
{
    // The sought items form the outer loop and the sub-lists the inner one. For items 1 and 2 the
    // sub-list `[1, 2]` therefore appears twice, first for 1 and then again for 2, followed by
    // `[2, 4]`. Entries of `List` that are not lists, such as 5, are passed over.
    NodeCases("ExtractSublistWithItem").Expect({
        {"sub-lists holding the item", R"({"List": [[1, 2], [3], [2, 4], 5], "Item": [2]})", Gives("[[1, 2], [2, 4]]")},
        {"grouped by sought item", R"({"List": [[1, 2], [3], [2, 4], 5], "Item": [1, 2]})",
         Gives("[[1, 2], [1, 2], [2, 4]]")},
        {"once per sub-list and item", R"({"List": [[2, 2, 2]], "Item": [2]})", Gives("[[2, 2, 2]]")},
        {"direct children only", R"({"List": [[[2]]], "Item": [2]})", Gives("[]")},
        {"a list as the sought item", R"({"List": [[[2], 3], [2]], "Item": [[2]]})", Gives("[[[2], 3]]")},
        // Equality, not similarity: 1 is not 1.0 and "a" is not "A".
        {"equal, not merely similar", R"({"List": [[1.0], ["A"], [1], ["a"]], "Item": [1, "a"]})",
         Gives(R"([[1], ["a"]])")},
        {"no match", R"({"List": [[1]], "Item": [9]})", Gives("[]")},
        {"empty Item: no output", R"({"List": [[1]], "Item": []})", Nothing()},
        {"empty List: no output", R"({"List": [], "Item": [1]})", Nothing()},
    });
}

// ---- Items are passed on as the proxies that arrived ----

TEST(Combining, OutputsHoldTheProxiesThatArrived)
{
    // Each row names the node, its inputs, the output port and, for each output item, the input
    // port and position it must come from. Several rows repeat equal values on purpose, so that a
    // value taken from the wrong place is noticed: Union has to keep the first 1 of `SetA`, and
    // IntersectList has to return the items of `list1`, not their partners.
    ExpectPassThrough({
        {"Merge", R"({"List1": [1, [2]], "List2": [1], "List2b": [3]})", "MergedList",
         {{"List1", 0}, {"List1", 1}, {"List2", 0}, {"List2b", 0}}},
        {"MergeV1", R"({"List1": [1], "List2": [[2]]})", "MergedList", {{"List1", 0}, {"List2", 0}}},
        {"MergePattern", R"({"List": [1, [2]], "Pattern": [1, 0, 1]})", "ResultingList",
         {{"List", 1}, {"List", 0}, {"List", 1}}},
        {"MergePatternV1", R"({"Pattern": [2, 1], "A": [1, 2], "B": [3]})", "ResultingList", {{"B", 0}, {"A", 1}}},
        {"MethodMerge", R"({"List0": [1, 2], "List1": [3, 4], "Pattern": [false, true]})", "MergedList",
         {{"List0", 0}, {"List1", 1}}},
        {"Weave", R"({"List0": [1, 2], "List1": [3]})", "List", {{"List0", 0}, {"List1", 0}, {"List0", 1}}},
        {"WeaveV1", R"({"List0": [1], "List1": [3]})", "List", {{"List0", 0}, {"List1", 0}}},
        {"Union", R"({"SetA": [1, 1], "SetB": [1.0, 2]})", "Union", {{"SetA", 0}, {"SetB", 1}}},
        {"IntersectList", R"({"list1": [1, 2, 1], "list2": [1, 1]})", "intersection", {{"list1", 0}, {"list1", 2}}},
        {"ExtractSublistWithItem", R"({"List": [[1], 1, [2, 1]], "Item": [1]})", "oList", {{"List", 0}, {"List", 2}}},
    });
}

// A null standing for a missing item has the type of the list's first item.
TEST(MergePattern, MissingItemsAreNullsOfTheFirstItemsType)
{
    // The two items have different types, so a null typed after the second one would fail.
    // Position 7 is past the end and -1 before the start, which covers both ways of missing.
    auto e = Evaluate("MergePattern", R"({"List": ["s", 1], "Pattern": [7, -1]})");
    const Values& out = e.Output("ResultingList");
    ASSERT_EQ(out.size(), 2u);
    for (const ObjectProxy* value : out) {
        EXPECT_TRUE(value->isNull);
        EXPECT_TRUE(value->GetIdentifier() == e.Input("List")[0]->GetIdentifier());
        // The null must be a proxy of its own and not the first item, from which only the type is
        // taken.
        EXPECT_NE(value, e.Input("List")[0]);
    }
}
