// Reversing, shifting, sorting, splitting, sub-lists, resizing, duplicating.
#include "Harness.h"

#include "Korvel/Memory.h"

#include <string>

using namespace ordwyn;
using namespace ordwyn::test;
using Korvel::Rule::ObjectProxy;

namespace {

// Gives the name a proxy carries in its own identifier. For a list this is the type the list
// itself is labelled with, which need not be "List": a part holding only integers can answer
// "Integer".
std::string TypeOf(const ObjectProxy* value) { return value->GetIdentifier().GetName(); }

// The cast is unchecked, so the caller must know that the value is a list; a single value or a
// null here would be undefined behaviour. TypeOf cannot serve as that check, since a list may be
// labelled with the type of its first item.
const Korvel::Rule::ProxyList& ItemsOf(const ObjectProxy* value)
{
    return static_cast<const Korvel::Rule::CompositeObjectProxy*>(value)->Items();
}

// Runs `node` under a small memory limit, so that a huge output fails fast.
void RunWithMemoryLimit(const std::string& node, const std::string& inputs, std::size_t limit)
{
    // Comes first because the node is found by its name when the evaluation runs.
    EnsurePluginLoaded();
    // The limit belongs to this evaluation, so the request is read into it and the node run in it;
    // another evaluation would run under its own limit.
    Korvel::Runtime::Evaluation evaluation(limit);
    Json document = Json::object();
    document["node"] = node;
    document["inputs"] = Parse(inputs);
    NodeRequest request = ReadNodeRequest(evaluation, document);
    // The outputs are dropped: callers only want to see whether this throws, and nothing here
    // catches the exception on its way to their EXPECT_THROW.
    evaluation.Run(Korvel::UString(request.node), request.inputs);
}

} // namespace

// ---- ReverseList ----

TEST(ReverseList, Cases)
{
    // Only the order of the outer items changes: [1, [2, 3], null] comes out as [null, [2, 3], 1]
    // with the inner list still 2, 3. An empty and an unconnected List must end alike, with an
    // empty output and no message.
    NodeCases("ReverseList").Expect({
        {"top level only, nulls included", R"({"List": [1, [2, 3], null]})", Gives("[null, [2, 3], 1]")},
        {"even length", R"({"List": ["a", "b", "c", "d"]})", Gives(R"(["d", "c", "b", "a"])")},
        {"empty: an empty output", R"({"List": []})", Gives("[]")},
        {"unconnected: an empty output", "{}", Gives("[]")},
    });
}

// ---- ShiftList and ShiftListV1 ----

TEST(ShiftList, BothVersionsShiftAlike)
{
    // With Wrap, output item i is List[(i + shift) % length]; without it the first `shift` items
    // are dropped. A shift equal to the length is still allowed: it turns the list round to itself
    // or drops everything. The range check applies to the sum of the port and not to its single
    // values, so [2, -1] is a valid shift of 1. In the last two cases 2147483647 + 2147483647 + 3
    // is 2^32 + 1, which wraps to 1, and -2^31 - 2^31 + 2 wraps to 2, the full length of the list.
    NodeCases({"ShiftList", "ShiftListV1"}).Expect({
        {"one, wrapping", R"({"List": ["a", "b", "c", "d"], "Shift": 1, "Wrap": true})",
         Gives(R"(["b", "c", "d", "a"])")},
        {"one, dropping", R"({"List": ["a", "b", "c", "d"], "Shift": 1, "Wrap": false})", Gives(R"(["b", "c", "d"])")},
        {"by the length, wrapping", R"({"List": ["a", "b", "c", "d"], "Shift": 4, "Wrap": true})",
         Gives(R"(["a", "b", "c", "d"])")},
        {"by the length, dropping", R"({"List": ["a", "b", "c", "d"], "Shift": 4, "Wrap": false})", Gives("[]")},
        {"zero", R"({"List": ["a", "b"], "Shift": 0, "Wrap": false})", Gives(R"(["a", "b"])")},
        {"a nested list moves as one item", R"({"List": [[1, 2], 3, null], "Shift": 1, "Wrap": true})",
         Gives("[3, null, [1, 2]]")},
        {"the count is the sum of the port", R"({"List": ["a", "b", "c"], "Shift": [2, -1], "Wrap": true})",
         Gives(R"(["b", "c", "a"])")},
        {"nulls on Shift are left out", R"({"List": ["a", "b", "c"], "Shift": [null, 1, {"null": "Integer"}], "Wrap": true})",
         Gives(R"(["b", "c", "a"])")},
        {"only a null: shift 0", R"({"List": ["a", "b"], "Shift": [null], "Wrap": true})", Gives(R"(["a", "b"])")},
        {"Shift unconnected: shift 0", R"({"List": ["a", "b"]})", Gives(R"(["a", "b"])")},
        {"Wrap unconnected is off", R"({"List": ["a", "b", "c"], "Shift": 2})", Gives(R"(["c"])")},
        {"Wrap led by a null is off", R"({"List": ["a", "b", "c"], "Shift": 2, "Wrap": [null, true]})",
         Gives(R"(["c"])")},
        {"empty list: Shift and Wrap are not read", R"({"List": [], "Shift": -5})", Gives("[]")},
        {"negative", R"({"List": ["a", "b"], "Shift": -1, "Wrap": true})",
         PortError("Shift", "The shift number cannot be negative or NULL!")},
        {"beyond the length", R"({"List": ["a", "b"], "Shift": 3, "Wrap": true})",
         PortError("Shift", "The shift number cannot be greater than the length of the list!")},
        // The sum wraps round at 32 bits, as two's complement does (and the
        // sanitizer build checks that no signed overflow is involved).
        {"sum wraps to the most negative integer", R"({"List": ["a", "b"], "Shift": [2147483647, 1]})",
         PortError("Shift", "The shift number cannot be negative or NULL!")},
        {"sum wraps round to 1", R"({"List": ["a", "b"], "Shift": [2147483647, 2147483647, 3], "Wrap": true})",
         Gives(R"(["b", "a"])")},
        {"sum wraps below zero and back", R"({"List": ["a", "b"], "Shift": [-2147483648, -2147483648, 2], "Wrap": true})",
         Gives(R"(["a", "b"])")},
    });
}

// ---- SortList ----

TEST(SortList, Cases)
{
    // Keys and values move as pairs, and both come out, keys on the first port. A null key is
    // ranked as 0 but leaves as a null: [3, 1, null, 1] is ordered null, 1, 1, 3, taking the
    // values to c, b, d, a. Missing keys are reported before the sizes are compared, so no keys
    // with one value gives the error about the empty list and not the one about sizes.
    NodeCases("SortList").Expect({
        {"null keys count as 0, equal keys keep their order",
         R"({"keysList": [3, 1, null, 1], "values": ["a", "b", "c", "d"]})",
         Gives("[null, 1, 1, 3]", R"(["c", "b", "d", "a"])")},
        {"negatives before 0 and nulls", R"({"keysList": [0, -5, {"null": "Integer"}], "values": ["x", "y", "z"]})",
         Gives("[-5, 0, null]", R"(["y", "x", "z"])")},
        {"a null key before a 0 stays before it", R"({"keysList": [null, 0, null], "values": ["p", "q", "r"]})",
         Gives("[null, 0, null]", R"(["p", "q", "r"])")},
        {"extreme keys", R"({"keysList": [2147483647, -2147483648, 0], "values": [1, 2, 3]})",
         Gives("[-2147483648, 0, 2147483647]", "[2, 3, 1]")},
        {"values of any kind move with their keys", R"({"keysList": [2, 1], "values": [[1, [2]], null]})",
         Gives("[1, 2]", "[null, [1, [2]]]")},
        {"one of each", R"({"keysList": [7], "values": ["v"]})", Gives("[7]", R"(["v"])")},
        {"no keys, no values", R"({"keysList": [], "values": []})", NodeError("Input 'Sort List' is emtpy.")},
        {"no keys, some values", R"({"values": [1]})", NodeError("Input 'Sort List' is emtpy.")},
        {"a key without a value", R"({"keysList": [1]})",
         NodeError("Input 'Sort List' size is not equal to Input 'Sync List' size.")},
        {"more values than keys", R"({"keysList": [1], "values": [1, 2]})",
         NodeError("Input 'Sort List' size is not equal to Input 'Sync List' size.")},
    });
}

// Small inputs do not tell a stable sort from an unstable one: many equal
// keys (nulls among them) do.
TEST(SortList, StableOnManyEqualKeys)
{
    // A multiple of 3, so that each kind of key (null, 0, -1) occurs exactly 100 times and 200 of
    // the keys rank as equal.
    constexpr int n = 300;
    Json keys = Json::array(), values = Json::array();
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 0) keys.push_back(nullptr);
        else keys.push_back(i % 3 == 1 ? 0 : -1);
        // Each value is its own input position, so the sorted values spell out the permutation
        // that the sort applied.
        values.push_back(i);
    }
    Json inputs = {{"keysList", keys}, {"values", values}};
    auto e = Evaluate("SortList", inputs.dump());
    const auto& sortedKeys = e.Output("keysListOutput");
    const auto& sortedValues = e.Output("valuesListOutput");
    // Fatal, because the loop below indexes the values up to n.
    ASSERT_EQ(sortedValues.size(), static_cast<std::size_t>(n));
    // Key -1 first (i % 3 == 2), then the 0s and nulls in input order.
    std::vector<int> wanted;
    // Gives 2, 5, 8, ..., 299, the places of the key -1.
    for (int i = 2; i < n; i += 3) wanted.push_back(i);
    // Gives 0, 1, 3, 4, 6, 7, ...: nulls and 0s stay interleaved as they came. A sort that put all
    // nulls ahead of the 0s would fail here, although it might keep each group in order.
    for (int i = 0; i < n; ++i)
        if (i % 3 != 2) wanted.push_back(i);
    for (int i = 0; i < n; ++i) {
        // Stops at the first wrong position, since one misplaced item would usually shift many
        // after it.
        ASSERT_EQ(sortedValues[i]->ReadInteger(), wanted[i]) << "at " << i;
        // Compares proxies and not numbers, which tells a null key from a 0 and one equal key from
        // another. For example, output 100 must be the very key that stood at input 0, a null.
        EXPECT_EQ(sortedKeys[i], e.Input("keysList")[wanted[i]]) << "at " << i;
    }
}

// ---- SplitList ----

TEST(SplitList, Cases)
{
    // An index outside the list is brought to the nearer end: for three items, -4 splits like 0
    // and 7 like 3. Every execution puts one list on each port, so five indices give five lists
    // per port, empty ones included. A null index differs from a missing one: the null skips its
    // execution and leaves no entry, while an unconnected port still runs once, with index 0.
    NodeCases("SplitList").Expect({
        {"inside, before, beyond, at 0 and at the end; one execution each",
         R"({"List": ["a", "b", "c"], "SplitIndex": [1, -4, 7, 0, 3]})",
         Gives(R"([["a"], [], ["a", "b", "c"], [], ["a", "b", "c"]])",
               R"([["b", "c"], ["a", "b", "c"], [], ["a", "b", "c"], []])")},
        {"nested items are items", R"({"List": [[1, 2], null, 3], "SplitIndex": 2})",
         Gives("[[[1, 2], null]]", "[[3]]")},
        {"no index: split at 0", R"({"List": ["a", "b"]})", Gives("[[]]", R"([["a", "b"]])")},
        {"an execution with a null index is skipped", R"({"List": ["a", "b"], "SplitIndex": [null, 1]})",
         Gives(R"([["a"]])", R"([["b"]])")},
        {"empty list", R"({"List": [], "SplitIndex": 1})", Gives("[[]]", "[[]]")},
    });
}

// The type is that of the item at the start of each part, not a common type of all items.
// Splitting [1, "s", true] at 1 gives [1] as Integer and ["s", true] as String. Splitting ["s", 1]
// at 0 leaves the first part empty, and it falls back on "s", hence String.
TEST(SplitList, NewListsAreTypedLikeTheirFirstItem)
{
    // Each part takes its first item's type; an empty part the list's first item's.
    struct Row {
        const char* inputs;
        const char* list1Type;
        const char* list2Type;
    };
    for (const Row& row : {
             Row{R"({"List": [1, "s", true], "SplitIndex": 1})", "Integer", "String"},
             Row{R"({"List": ["s", 1], "SplitIndex": 0})", "String", "String"},
             Row{R"({"List": [true, 1], "SplitIndex": 2})", "Boolean", "Boolean"},
             Row{R"({"List": [[1], 2.5], "SplitIndex": 1})", "List", "Double"},
         }) {
        // Names the failing row by its inputs, as the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(row.inputs);
        auto e = Evaluate("SplitList", row.inputs);
        EXPECT_EQ(TypeOf(e.Output("List1").at(0)), row.list1Type);
        EXPECT_EQ(TypeOf(e.Output("List2").at(0)), row.list2Type);
    }
}

// With no items there is no first item to take a type from, so the node is expected to make no new
// lists and hand on the incoming one.
TEST(SplitList, EmptyListGoesOutAsItIsOnBothPorts)
{
    // Two indices make two executions; with one, sharing between executions could not be seen.
    auto e = Evaluate("SplitList", R"({"List": [], "SplitIndex": [0, 5]})");
    const auto& list1 = e.Output("List1");
    const auto& list2 = e.Output("List2");
    // Both sizes must hold before the loop below reads entry 1 of each port.
    ASSERT_EQ(list1.size(), 2u);
    ASSERT_EQ(list2.size(), 2u);
    // The one list the port delivered, in every execution and on both ports.
    for (const ObjectProxy* value : {list1[1], list2[0], list2[1]}) EXPECT_EQ(value, list1[0]);
    EXPECT_EQ(TypeOf(list1[0]), "List");
}

// ---- SubList ----

TEST(SubList, Cases)
{
    // The index is the last position taken, so index 1 takes two items. With Wrap, positions run
    // on round the end: index 4 on three items takes 0, 1, 2, 0, 1, and a negative index takes
    // nothing. Without Wrap an index out of range on either side takes the whole list. An
    // unconnected Wrap counts as on, the opposite of ShiftList. In the case with three indices,
    // Wrap's last value, false, serves the second and third executions, so index 3 gives both
    // items there.
    NodeCases("SubList").Expect({
        {"up to 1", R"({"List": ["a", "b", "c"], "IndexList": 1, "Wrap": true})", Gives(R"([["a", "b"]])", "[[0, 1]]")},
        {"up to 0", R"({"List": ["a", "b", "c"], "IndexList": 0, "Wrap": false})", Gives(R"([["a"]])", "[[0]]")},
        {"wrapping round the end", R"({"List": ["a", "b", "c"], "IndexList": 4, "Wrap": true})",
         Gives(R"([["a", "b", "c", "a", "b"]])", "[[0, 1, 2, 0, 1]]")},
        {"not wrapping: the whole list", R"({"List": ["a", "b", "c"], "IndexList": 4, "Wrap": false})",
         Gives(R"([["a", "b", "c"]])", "[[0, 1, 2]]")},
        {"not wrapping, negative: the whole list", R"({"List": ["a", "b", "c"], "IndexList": -1, "Wrap": false})",
         Gives(R"([["a", "b", "c"]])", "[[0, 1, 2]]")},
        {"no Wrap: wraps", R"({"List": ["a", "b"], "IndexList": 5})",
         Gives(R"([["a", "b", "a", "b", "a", "b"]])", "[[0, 1, 0, 1, 0, 1]]")},
        {"wrapping, negative: two empty lists", R"({"List": ["a", "b"], "IndexList": -3, "Wrap": true})",
         Gives("[[]]", "[[]]")},
        {"no index: up to 0", R"({"List": [[1, 2], "b"]})", Gives("[[[1, 2]]]", "[[0]]")},
        {"one execution per index, the shorter Wrap repeating its last value",
         R"({"List": ["a", "b"], "IndexList": [0, 3, 3], "Wrap": [true, false]})",
         Gives(R"([["a"], ["a", "b"], ["a", "b"]])", "[[0], [0, 1], [0, 1]]")},
        {"empty list", R"({"List": [], "IndexList": 2})", Gives("[[]]", "[[]]")},
    });
}

TEST(SubList, NewListsAndTheirTypes)
{
    struct Row {
        const char* inputs;
        const char* subListType;
    };
    // The first row leaves Wrap unconnected and so wraps: index 3 on two items takes positions 0,
    // 1, 0, 1. The last takes nothing and still has the type of the list's first item.
    for (const Row& row : {
             Row{R"({"List": ["s", 1], "IndexList": 3})", "String"},
             Row{R"({"List": [[1], "s"], "IndexList": 0, "Wrap": false})", "List"},
             Row{R"({"List": [2.5], "IndexList": -1, "Wrap": true})", "Double"}, // nothing taken
         }) {
        SCOPED_TRACE(row.inputs);
        auto e = Evaluate("SubList", row.inputs);
        // Each row has a single index, so entry 0 is the only execution's result.
        const ObjectProxy* taken = e.Output("SubLists").at(0);
        const ObjectProxy* positions = e.Output("Indices").at(0);
        EXPECT_EQ(TypeOf(taken), row.subListType);
        EXPECT_EQ(TypeOf(positions), "Integer");
        // Items are the list's own proxies; positions are new integers.
        const auto& list = e.Input("List");
        // Runs along both new lists, which are expected to be equally long. When nothing was taken
        // the body is not entered, so the remainder is only computed for a list that has items.
        for (std::size_t i = 0; i < ItemsOf(taken).size(); ++i) {
            // Identity, not equality: position 2 of a two-item list must hold the same proxy as
            // position 0.
            EXPECT_EQ(ItemsOf(taken)[i], list[i % list.size()]);
            EXPECT_EQ(TypeOf(ItemsOf(positions)[i]), "Integer");
            // Values alone could mislead: in ["s", 1] the item at position 1 is itself the integer
            // 1, so a position that reused it would still read correctly.
            for (const ObjectProxy* item : list) EXPECT_NE(ItemsOf(positions)[i], item);
        }
    }
}

// The two ports are treated differently: the items' port passes on the incoming list, while the
// positions' port gets a fresh list in every execution.
TEST(SubList, EmptyListGoesOutAsItIsWithNewEmptyPositions)
{
    auto e = Evaluate("SubList", R"({"List": [], "IndexList": [0, 1]})");
    const auto& taken = e.Output("SubLists");
    const auto& positions = e.Output("Indices");
    ASSERT_EQ(taken.size(), 2u);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(taken[0], taken[1]); // the port's one list, in both executions
    EXPECT_EQ(TypeOf(taken[0]), "List");
    EXPECT_NE(positions[0], positions[1]); // a new list each time
    // Positions are integers whatever the list holds, so this list has a type even when empty,
    // while the list passed through stays a plain "List".
    EXPECT_EQ(TypeOf(positions[0]), "Integer");
}

// ---- ResizeList ----

TEST(ResizeList, Cases)
{
    // Item i of the result is List[i % length], so size 7 on a, b, c ends on a again. A warning
    // does not end the run: sizes [2, -1, 1] give three outputs and one warning. Size 0 on a list
    // with items is accepted silently, as is a missing size; only a negative one warns. An empty
    // list is looked at before the size, so it warns even when 0 was asked for.
    NodeCases("ResizeList").Expect({
        {"longer, shorter, zero: one execution each", R"({"List": ["a", "b", "c"], "NewSize": [5, 2, 0, 7]})",
         Gives(R"([["a", "b", "c", "a", "b"], ["a", "b"], [], ["a", "b", "c", "a", "b", "c", "a"]])")},
        {"nested items are items", R"({"List": [[1, 2], null], "NewSize": 3})", Gives("[[[1, 2], null, [1, 2]]]")},
        {"no size: empty, no warning", R"({"List": ["a"]})", Gives("[[]]")},
        {"negative size: a warning and still the empty output", R"({"List": ["a", "b"], "NewSize": -1})",
         Gives("[[]]").And(NodeWarning("Invalid new size. New size must be greater than zero."))},
        {"empty list: a warning and still the empty output", R"({"List": [], "NewSize": 3})",
         Gives("[[]]").And(NodeWarning("List to resize is empty."))},
        {"empty list, even for size 0", R"({"List": [], "NewSize": 0})",
         Gives("[[]]").And(NodeWarning("List to resize is empty."))},
        {"a warning per execution, the outputs of all",
         R"({"List": ["a"], "NewSize": [2, -1, 1]})",
         Gives(R"([["a", "a"], [], ["a"]])").And(NodeWarning("Invalid new size. New size must be greater than zero."))},
    });
}

// Asks for the same size twice, and for the length the list already has, the case where handing on
// the input or sharing one result would be easiest to miss.
TEST(ResizeList, ResultIsANewListOfTheInputsType)
{
    auto e = Evaluate("ResizeList", R"({"List": ["a", "b"], "NewSize": [2, 2]})");
    const auto& results = e.Output("List");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0], results[1]);
    // Stays "List" although the first item is a string; SplitList and SubList would label such a
    // result "String".
    EXPECT_EQ(TypeOf(results[0]), "List");
    EXPECT_EQ(ItemsOf(results[0])[1], e.Input("List")[1]);
}

// ---- DuplicateData ----

TEST(DuplicateData, Cases)
{
    // With Order true the whole list is repeated, with false each item in its place. A Number of 0
    // or less gives an empty output without a message. When Number or Order has no usable first
    // value, the data goes out unchanged, and this comes before Number is applied: Number 0 with
    // an empty Order gives both items, not none.
    NodeCases("DuplicateData").Expect({
        {"as a block", R"({"Data": ["a", "b"], "Number": 3, "Order": true})",
         Gives(R"(["a", "b", "a", "b", "a", "b"])")},
        {"each in place", R"({"Data": ["a", "b"], "Number": 3, "Order": false})",
         Gives(R"(["a", "a", "a", "b", "b", "b"])")},
        {"once, as a block", R"({"Data": ["a", "b"], "Number": 1, "Order": true})", Gives(R"(["a", "b"])")},
        {"once, in place", R"({"Data": ["a", "b"], "Number": 1, "Order": false})", Gives(R"(["a", "b"])")},
        {"a nested list and a null are items", R"({"Data": [["a", "b"], null], "Number": 2, "Order": false})",
         Gives(R"([["a", "b"], ["a", "b"], null, null])")},
        {"zero", R"({"Data": ["a"], "Number": 0, "Order": true})", Gives("[]")},
        {"negative", R"({"Data": ["a"], "Number": -2, "Order": false})", Gives("[]")},
        {"no data", R"({"Data": [], "Number": 2, "Order": true})", Gives("[]")},
        {"only the first Number counts", R"({"Data": ["a"], "Number": [2, 5], "Order": true})", Gives(R"(["a", "a"])")},
        {"Number led by a null: unchanged", R"({"Data": ["a", "b"], "Number": [null, 3], "Order": true})",
         Gives(R"(["a", "b"])")},
        {"Number unconnected: unchanged", R"({"Data": ["a", "b"], "Order": true})", Gives(R"(["a", "b"])")},
        {"Order empty: unchanged", R"({"Data": ["a", "b"], "Number": 0, "Order": []})", Gives(R"(["a", "b"])")},
    });
}

// ---- shared behaviour ----

// Reordered and repeated items are the proxies that arrived, not copies.
TEST(Rearranging, OutputsHoldTheInputProxies)
{
    // Each row names a node, its inputs, an output port and, for each item expected there, the
    // input port and index it came from. Nested lists and nulls are among the items because a copy
    // of them would look the same when written out. The last row covers DuplicateData's unchanged
    // output, where Number is unconnected.
    ExpectPassThrough({
        {"ReverseList", R"({"List": [1, [2], null]})", "ReversedList", Positions("List", {2, 1, 0})},
        {"ShiftList", R"({"List": [1, [2], null], "Shift": 1, "Wrap": true})", "Result", Positions("List", {1, 2, 0})},
        {"ShiftListV1", R"({"List": [1, [2], null], "Shift": 2})", "Result", Positions("List", {2})},
        {"SortList", R"({"keysList": [2, 1], "values": [[1], null]})", "valuesListOutput", Positions("values", {1, 0})},
        {"DuplicateData", R"({"Data": [[1], null], "Number": 2, "Order": true})", "Output", Positions("Data", {0, 1, 0, 1})},
        {"DuplicateData", R"({"Data": [[1], null], "Order": true})", "Output", Positions("Data", {0, 1})},
    });
}

// The largest sizes are counted without overflow and left to the host's
// memory limit, which refuses them at once.
TEST(Rearranging, HugeOutputsMeetTheMemoryLimit)
{
    // 64 MiB. Even at one byte per item, 2147483647 items would need about 32 times as much.
    constexpr std::size_t limit = 64u << 20;
    for (const char* inputs : {R"({"List": ["a"], "NewSize": 2147483647})", R"({"List": [1, 2, 3], "NewSize": 2147483647})"}) {
        SCOPED_TRACE(inputs);
        EXPECT_THROW(RunWithMemoryLimit("ResizeList", inputs, limit), Korvel::Memory::OutOfMemory);
    }
    // Two items repeated 2147483647 times make 4294967294, which in a signed 32-bit count would be
    // -2 and could pass for an empty output without throwing. Both orders are tried, as they lay
    // out the items differently.
    for (const char* order : {"true", "false"}) {
        SCOPED_TRACE(order);
        // The word is spliced in without quotes, so that it reaches the port as a boolean and not
        // as a string.
        const std::string inputs = std::string(R"({"Data": [1, 2], "Number": 2147483647, "Order": )") + order + "}";
        EXPECT_THROW(RunWithMemoryLimit("DuplicateData", inputs, limit), Korvel::Memory::OutOfMemory);
    }
    // Taking items up to index 2147483647 means 2147483648 of them, one more than a signed 32-bit
    // integer holds. Wrap is left unconnected, which counts as on; switched off, the node would
    // just return the two items.
    EXPECT_THROW(RunWithMemoryLimit("SubList", R"({"List": [1, 2], "IndexList": 2147483647})", limit),
                 Korvel::Memory::OutOfMemory);
}
