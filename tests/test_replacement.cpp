// Replacing items by index, by find/replace tables, and nulls.
#include "Harness.h"

#include <string>

using namespace ordwyn::test;

namespace {

// ReplaceItems and its revision must behave alike in every case.
const NodeCases kReplaceItems({"ReplaceItems", "ReplaceItemsV1"});

// Compares the plain lengths of the two ports, nulls included, before any single index is looked
// at.
const Expectation kTooManyItems = PortError("Item", "Replacement items exceed indices provided.");
// Wrap does not rescue a negative index; it only folds those past the end.
const Expectation kNegativeIndex = PortError("Indices", "Invalid index value provided. Provide positive index value");
// Applies from the length itself upwards, and only while Wrap is off.
const Expectation kIndexBeyondList =
    PortError("Indices", "Invalid index value provided. Consider using 'Wrap' option.");

} // namespace

// Indices are worked through in the order given, each non-null one taking the next item and
// starting again at the first when the items run out.
TEST(ReplaceItems, ReplacesAtIndicesWithItemsInTurn)
{
    // Indices [0, 1, 2] with items x, y put x, y, x. A null index is passed over without using up
    // an item: for [null, 0, null, 2] with x, y, x lands at 0 and y at 2. Because later writes
    // replace earlier ones, [1, 1] leaves y. A null item, unlike a null index, is an ordinary
    // value and is written into the list.
    kReplaceItems.Expect({
        {"one item per index", R"({"List": ["a", "b", "c", "d"], "Indices": [1, 3], "Item": ["x", "y"]})",
         Gives(R"(["a", "x", "c", "y"])")},
        {"one item reused", R"({"List": ["a", "b", "c", "d"], "Indices": [0, 1, 2], "Item": ["x"]})",
         Gives(R"(["x", "x", "x", "d"])")},
        {"items reused from the first", R"({"List": ["a", "b", "c", "d"], "Indices": [0, 1, 2], "Item": ["x", "y"]})",
         Gives(R"(["x", "y", "x", "d"])")},
        {"a repeated index: the later wins", R"({"List": ["a", "b", "c"], "Indices": [1, 1], "Item": ["x", "y"]})",
         Gives(R"(["a", "y", "c"])")},
        {"index order decides, not position", R"({"List": ["a", "b", "c"], "Indices": [2, 0], "Item": ["x", "y"]})",
         Gives(R"(["y", "b", "x"])")},
        {"a null index takes no item", R"({"List": ["a", "b", "c"], "Indices": [null, 1], "Item": ["x", "y"]})",
         Gives(R"(["a", "x", "c"])")},
        {"typed null index skipped too",
         R"({"List": ["a", "b", "c"], "Indices": [{"null": "Integer"}, 0, null, 2], "Item": ["x", "y"]})",
         Gives(R"(["x", "b", "y"])")},
        {"a null item is put in", R"({"List": [1, 2, 3], "Indices": [1], "Item": [null]})", Gives("[1, null, 3]")},
        {"nested lists are whole items", R"({"List": [[1, 2], [3], 4], "Indices": [0], "Item": [[[9]]]})",
         Gives("[[[9]], [3], 4]")},
        {"index 0 and the last index", R"({"List": [1, 2, 3], "Indices": [0, 2], "Item": [7, 8]})", Gives("[7, 2, 8]")},
    });
}

// An index past the end becomes index % length, provided that the first value on Wrap is true.
TEST(ReplaceItems, WrapFoldsIndicesBeyondTheList)
{
    // For three items, 5 goes to 2, 3 to 0 and 2147483647 to 1. Unconnected, empty, null and false
    // all leave Wrap off, and then the index is an error and not ignored. Indices inside the list
    // never depend on Wrap.
    kReplaceItems.Expect({
        {"wrapped", R"({"List": ["a", "b", "c"], "Indices": [5], "Item": ["x"], "Wrap": true})",
         Gives(R"(["a", "b", "x"])")},
        {"the length folds to 0", R"({"List": ["a", "b", "c"], "Indices": [3, 4], "Item": ["x", "y"], "Wrap": true})",
         Gives(R"(["x", "y", "c"])")},
        {"the largest index folds without overflow",
         R"({"List": ["a", "b", "c"], "Indices": [2147483647], "Item": ["x"], "Wrap": true})",
         Gives(R"(["a", "x", "c"])")},
        {"only the first Wrap proxy counts",
         R"({"List": ["a", "b", "c"], "Indices": [4], "Item": ["x"], "Wrap": [true, false]})",
         Gives(R"(["a", "x", "c"])")},
        {"in-range indices do not need Wrap", R"({"List": ["a", "b"], "Indices": [1], "Item": ["x"], "Wrap": false})",
         Gives(R"(["a", "x"])")},
        {"Wrap false", R"({"List": ["a", "b", "c"], "Indices": [5], "Item": ["x"], "Wrap": false})", kIndexBeyondList},
        {"Wrap unconnected", R"({"List": ["a", "b", "c"], "Indices": [5], "Item": ["x"]})", kIndexBeyondList},
        {"Wrap connected and empty", R"({"List": ["a", "b", "c"], "Indices": [3], "Item": ["x"], "Wrap": []})",
         kIndexBeyondList},
        {"Wrap a null", R"({"List": ["a", "b", "c"], "Indices": [3], "Item": ["x"], "Wrap": [{"null": "Boolean"}]})",
         kIndexBeyondList},
    });
}

// Two rules decide which error appears: the item count goes before all indices, and among the
// indices the first bad one in input order wins.
TEST(ReplaceItems, ErrorsAndWhichIndexDecides)
{
    // Indices [0, 7, -2] on three items report 7 as beyond the list; with Wrap on, 7 folds to 1
    // and -2 becomes the first offender. In the count check nulls weigh on both sides: one null
    // index allows one item, so two items are too many, and three null items are too many for two
    // indices.
    kReplaceItems.Expect({
        {"more items than indices", R"({"List": ["a", "b", "c"], "Indices": [0, 1], "Item": ["x", "y", "z"]})",
         kTooManyItems},
        {"null indices count against the items", R"({"List": ["a", "b"], "Indices": [null], "Item": ["x", "y"]})",
         kTooManyItems},
        {"the item count is checked before any index",
         R"({"List": ["a"], "Indices": [-1], "Item": ["x", "y"], "Wrap": true})", kTooManyItems},
        {"null items count too", R"({"List": ["a", "b"], "Indices": [0, 1], "Item": [null, null, null]})",
         kTooManyItems},
        {"negative, even with Wrap", R"({"List": ["a", "b", "c"], "Indices": [-1], "Item": ["x"], "Wrap": true})",
         kNegativeIndex},
        {"the first offender: beyond before negative", R"({"List": ["a", "b", "c"], "Indices": [0, 7, -2], "Item": ["x"]})",
         kIndexBeyondList},
        {"the first offender: negative before beyond", R"({"List": ["a", "b", "c"], "Indices": [0, -2, 7], "Item": ["x"]})",
         kNegativeIndex},
        {"with Wrap only the negative offends",
         R"({"List": ["a", "b", "c"], "Indices": [0, 7, -2], "Item": ["x"], "Wrap": true})", kNegativeIndex},
        {"the length itself is beyond", R"({"List": ["a", "b", "c"], "Indices": [3], "Item": ["x"]})",
         kIndexBeyondList},
        {"the smallest integer", R"({"List": ["a"], "Indices": [-2147483648], "Item": ["x"], "Wrap": true})",
         kNegativeIndex},
    });
}

// An empty input on any of the three ports ends the work before the checks, so inputs that would
// otherwise be errors, such as index -1 or more items than indices, give no message. List comes
// out as it arrived.
TEST(ReplaceItems, EmptyInputsPassTheListThroughSilently)
{
    kReplaceItems.Expect({
        {"List empty, bad indices", R"({"List": [], "Indices": [-1, 9], "Item": ["x", "y", "z"]})", Gives("[]")},
        {"List unconnected", R"({"Indices": [0], "Item": ["x"]})", Gives("[]")},
        {"Indices empty, more items", R"({"List": ["a", null], "Indices": [], "Item": ["x", "y"]})",
         Gives(R"(["a", null])")},
        {"Indices unconnected", R"({"List": ["a", "b"], "Item": ["x"]})", Gives(R"(["a", "b"])")},
        {"Item empty, bad indices", R"({"List": ["a", "b"], "Indices": [-1, 5], "Item": []})", Gives(R"(["a", "b"])")},
        {"Item unconnected", R"({"List": [[1], 2], "Indices": [7]})", Gives("[[1], 2]")},
    });
}

// Written output cannot show whether a value was copied, so these rows name the input port and
// index that each output item must come from.
TEST(Replacement, OutputsTheProxiesThatArrived)
{
    const char* replaceItems = R"({"List": [1, 2, 3, 4], "Indices": [0, 2, 3], "Item": [[9], 8]})";
    // Indices 0, 2 and 3 take items 0, 1 and then 0 again; position 1 is not named and keeps its
    // own item. The reused item must be the same proxy both times.
    const std::vector<From> replaced = {{"Item", 0}, {"List", 1}, {"Item", 1}, {"Item", 0}};
    ExpectPassThrough({
        {"ReplaceItems", replaceItems, "Result", replaced},
        {"ReplaceItemsV1", replaceItems, "Result", replaced},
        {"ReplaceMembers", R"({"Set": [1, 2, 1], "Find": [1], "Replace": [[5]]})", "Result",
         {{"Replace", 0}, {"Set", 1}, {"Replace", 0}}},
        {"ReplaceNulls", R"({"Items": [null, "a", null], "Replacements": [[1]]})", "Item",
         {{"Replacements", 0}, {"Items", 1}, {"Replacements", 0}}},
    });
}

// Every item of Set is looked up in Find, and the first similar entry gives the position of its
// replacement; items without a match stay as they are.
TEST(ReplaceMembers, MapsThroughTheTable)
{
    // Similar is wider than equal: 1 matches 1.0 and "Abc" matches "abc". It does not prefer an
    // exact match either: "a" against ["A", "a"] stops at "A" and gives 1. A plain null in Find
    // matches typed nulls too. A nested list is only compared as a whole, so Find [1, 2] leaves a
    // single 1 alone.
    NodeCases("ReplaceMembers").Expect({
        {"each member to its replacement", R"({"Set": ["a", "b", "c", "a"], "Find": ["a", "c"], "Replace": ["x", "y"]})",
         Gives(R"(["x", "b", "y", "x"])")},
        {"a repeated member maps to its first replacement", R"({"Set": ["a"], "Find": ["a", "a"], "Replace": ["x", "y"]})",
         Gives(R"(["x"])")},
        {"the first similar member decides", R"({"Set": ["a"], "Find": ["A", "a"], "Replace": [1, 2]})", Gives("[1]")},
        {"similar, not only equal", R"({"Set": [1, "Abc", 2], "Find": [1.0, "abc"], "Replace": ["one", "text"]})",
         Gives(R"(["one", "text", 2])")},
        {"a null replacement is put in", R"({"Set": [1, 2, 3], "Find": [2], "Replace": [null]})",
         Gives("[1, null, 3]")},
        {"a null member finds null items", R"({"Set": [1, null, {"null": "Integer"}], "Find": [null], "Replace": [0]})",
         Gives("[1, 0, 0]")},
        {"nested lists are whole items", R"({"Set": [[1, 2], [3], 1], "Find": [[1, 2]], "Replace": ["p"]})",
         Gives(R"(["p", [3], 1])")},
        {"nothing matches", R"({"Set": ["a", "b"], "Find": ["z"], "Replace": ["x"]})", Gives(R"(["a", "b"])")},
    });
}

TEST(ReplaceMembers, TableOfUnequalLengths)
{
    // Find and Replace are paired by position, so unequal lengths are refused whole, before any
    // matching and whether or not an item would have been found.
    const Expectation kMismatch =
        NodeError("List size of items to replace does not match with list of items to replace with.");
    NodeCases("ReplaceMembers").Expect({
        {"fewer replacements", R"({"Set": ["a"], "Find": ["a", "b"], "Replace": ["x"]})", kMismatch},
        {"more replacements, nulls counted", R"({"Set": ["q"], "Find": ["a"], "Replace": ["x", null]})", kMismatch},
        {"even when nothing would match", R"({"Set": [1], "Find": [2, 3], "Replace": [4]})", kMismatch},
    });
}

// Emptiness is tested before the lengths are compared: an empty Find with two replacements is no
// error, and neither is an empty Set beside a table of unequal lengths.
TEST(ReplaceMembers, EmptyInputsPassTheSetThroughSilently)
{
    NodeCases("ReplaceMembers").Expect({
        {"Find empty", R"({"Set": ["a", null], "Find": [], "Replace": ["x", "y"]})", Gives(R"(["a", null])")},
        {"Replace unconnected", R"({"Set": ["a"], "Find": ["a", "b"]})", Gives(R"(["a"])")},
        {"Set empty, lengths differ", R"({"Set": [], "Find": ["a", "b"], "Replace": ["x"]})", Gives("[]")},
        {"Set unconnected", R"({"Find": ["a"], "Replace": ["x"]})", Gives("[]")},
    });
}

// The second output counts the replacements made, not the nulls found.
TEST(ReplaceNulls, FillsNullsInTurnAndCountsThem)
{
    // Three nulls with x, y get x, y, x and a count of 3. Without replacements the null stays and
    // the count is 0. Filling a null with another null still counts, hence 2 for [null, 1, null].
    // Empty lists, 0 and "" are not nulls, and a null inside a nested list is not reached.
    NodeCases("ReplaceNulls").Expect({
        {"replacements reused from the first", R"({"Items": ["a", null, "b", null, null], "Replacements": ["x", "y"]})",
         Gives(R"(["a", "x", "b", "y", "x"])", "[3]")},
        {"nulls of every type, not empty lists",
         R"({"Items": [{"null": "Integer"}, [], {"null": "List"}, 0, ""], "Replacements": [1, 2, 3]})",
         Gives(R"([1, [], 2, 0, ""])", "[2]")},
        {"a null or a list as replacement", R"({"Items": [null, 1, null], "Replacements": [[7, 8], null]})",
         Gives("[[7, 8], 1, null]", "[2]")},
        {"no nulls", R"({"Items": [1, [null]], "Replacements": ["x"]})", Gives("[1, [null]]", "[0]")},
        {"no replacements: nulls stay", R"({"Items": ["a", null], "Replacements": []})",
         Gives(R"(["a", null])", "[0]")},
        {"replacements unconnected", R"({"Items": [null]})", Gives("[null]", "[0]")},
        {"Items empty: both outputs", R"({"Items": [], "Replacements": ["x"]})", Gives("[]", "[0]")},
        {"nothing connected: both outputs", "{}", Gives("[]", "[0]")},
    });
}

// Two nulls are filled here from a single replacement, so the node has a count to report that is
// not among its inputs.
TEST(ReplaceNulls, CountIsANewValue)
{
    auto e = Evaluate("ReplaceNulls", R"({"Items": [null, "a", null], "Replacements": [[1]]})");
    // The count is a value of its own, not one that arrived.
    const auto* count = e.Output("Count").at(0);
    // Compares identity: the count must be neither the null that was replaced nor the list that
    // took its place.
    EXPECT_NE(count, e.Input("Items")[0]);
    EXPECT_NE(count, e.Input("Replacements")[0]);
}
