// Replacing items by index, by find/replace tables, and nulls.
#include "Harness.h"

#include <string>

using namespace ordwyn::test;

namespace {

// ReplaceItems and its revision must behave alike in every case.
const char* const kReplaceItemsNodes[] = {"ReplaceItems", "ReplaceItemsV1"};

enum class Fault { None, TooManyItems, NegativeIndex, IndexBeyondList };

struct ReplaceCase {
    const char* name;
    const char* inputs;
    const char* result; // the Result values when there is no fault
    Fault fault;
};

std::string ExpectedOutcome(const ReplaceCase& c)
{
    switch (c.fault) {
    case Fault::None: return std::string(R"({"outputs": [{"port": "Result", "values": )") + c.result + "}]}";
    case Fault::TooManyItems:
        return R"({"messages": [{"severity": "error", "port": "Item",
                   "text": "Replacement items exceed indices provided."}]})";
    case Fault::NegativeIndex:
        return R"({"messages": [{"severity": "error", "port": "Indices",
                   "text": "Invalid index value provided. Provide positive index value"}]})";
    case Fault::IndexBeyondList:
        return R"({"messages": [{"severity": "error", "port": "Indices",
                   "text": "Invalid index value provided. Consider using 'Wrap' option."}]})";
    }
    return {};
}

void ExpectReplaceCases(std::initializer_list<ReplaceCase> cases)
{
    for (const char* node : kReplaceItemsNodes) {
        SCOPED_TRACE(node);
        for (const ReplaceCase& c : cases) {
            const std::string expected = ExpectedOutcome(c);
            ExpectCases(node, {{c.name, c.inputs, expected.c_str()}});
        }
    }
}

} // namespace

TEST(ReplaceItems, ReplacesAtIndicesWithItemsInTurn)
{
    ExpectReplaceCases({
        {"one item per index", R"({"List": ["a", "b", "c", "d"], "Indices": [1, 3], "Item": ["x", "y"]})",
         R"(["a", "x", "c", "y"])", Fault::None},
        {"one item reused", R"({"List": ["a", "b", "c", "d"], "Indices": [0, 1, 2], "Item": ["x"]})",
         R"(["x", "x", "x", "d"])", Fault::None},
        {"items reused from the first", R"({"List": ["a", "b", "c", "d"], "Indices": [0, 1, 2], "Item": ["x", "y"]})",
         R"(["x", "y", "x", "d"])", Fault::None},
        {"a repeated index: the later wins", R"({"List": ["a", "b", "c"], "Indices": [1, 1], "Item": ["x", "y"]})",
         R"(["a", "y", "c"])", Fault::None},
        {"index order decides, not position", R"({"List": ["a", "b", "c"], "Indices": [2, 0], "Item": ["x", "y"]})",
         R"(["y", "b", "x"])", Fault::None},
        {"a null index takes no item", R"({"List": ["a", "b", "c"], "Indices": [null, 1], "Item": ["x", "y"]})",
         R"(["a", "x", "c"])", Fault::None},
        {"typed null index skipped too",
         R"({"List": ["a", "b", "c"], "Indices": [{"null": "Integer"}, 0, null, 2], "Item": ["x", "y"]})",
         R"(["x", "b", "y"])", Fault::None},
        {"a null item is put in", R"({"List": [1, 2, 3], "Indices": [1], "Item": [null]})", R"([1, null, 3])",
         Fault::None},
        {"nested lists are whole items", R"({"List": [[1, 2], [3], 4], "Indices": [0], "Item": [[[9]]]})",
         R"([[[9]], [3], 4])", Fault::None},
        {"index 0 and the last index", R"({"List": [1, 2, 3], "Indices": [0, 2], "Item": [7, 8]})", R"([7, 2, 8])",
         Fault::None},
    });
}

TEST(ReplaceItems, WrapFoldsIndicesBeyondTheList)
{
    ExpectReplaceCases({
        {"wrapped", R"({"List": ["a", "b", "c"], "Indices": [5], "Item": ["x"], "Wrap": true})", R"(["a", "b", "x"])",
         Fault::None},
        {"the length folds to 0", R"({"List": ["a", "b", "c"], "Indices": [3, 4], "Item": ["x", "y"], "Wrap": true})",
         R"(["x", "y", "c"])", Fault::None},
        {"the largest index folds without overflow",
         R"({"List": ["a", "b", "c"], "Indices": [2147483647], "Item": ["x"], "Wrap": true})", R"(["a", "x", "c"])",
         Fault::None},
        {"only the first Wrap proxy counts",
         R"({"List": ["a", "b", "c"], "Indices": [4], "Item": ["x"], "Wrap": [true, false]})", R"(["a", "x", "c"])",
         Fault::None},
        {"in-range indices do not need Wrap", R"({"List": ["a", "b"], "Indices": [1], "Item": ["x"], "Wrap": false})",
         R"(["a", "x"])", Fault::None},
        {"Wrap false", R"({"List": ["a", "b", "c"], "Indices": [5], "Item": ["x"], "Wrap": false})", nullptr,
         Fault::IndexBeyondList},
        {"Wrap unconnected", R"({"List": ["a", "b", "c"], "Indices": [5], "Item": ["x"]})", nullptr,
         Fault::IndexBeyondList},
        {"Wrap connected and empty", R"({"List": ["a", "b", "c"], "Indices": [3], "Item": ["x"], "Wrap": []})",
         nullptr, Fault::IndexBeyondList},
        {"Wrap a null", R"({"List": ["a", "b", "c"], "Indices": [3], "Item": ["x"], "Wrap": [{"null": "Boolean"}]})",
         nullptr, Fault::IndexBeyondList},
    });
}

TEST(ReplaceItems, ErrorsAndWhichIndexDecides)
{
    ExpectReplaceCases({
        {"more items than indices", R"({"List": ["a", "b", "c"], "Indices": [0, 1], "Item": ["x", "y", "z"]})",
         nullptr, Fault::TooManyItems},
        {"null indices count against the items", R"({"List": ["a", "b"], "Indices": [null], "Item": ["x", "y"]})",
         nullptr, Fault::TooManyItems},
        {"the item count is checked before any index",
         R"({"List": ["a"], "Indices": [-1], "Item": ["x", "y"], "Wrap": true})", nullptr, Fault::TooManyItems},
        {"null items count too", R"({"List": ["a", "b"], "Indices": [0, 1], "Item": [null, null, null]})", nullptr,
         Fault::TooManyItems},
        {"negative, even with Wrap", R"({"List": ["a", "b", "c"], "Indices": [-1], "Item": ["x"], "Wrap": true})",
         nullptr, Fault::NegativeIndex},
        {"the first offender: beyond before negative", R"({"List": ["a", "b", "c"], "Indices": [0, 7, -2], "Item": ["x"]})",
         nullptr, Fault::IndexBeyondList},
        {"the first offender: negative before beyond", R"({"List": ["a", "b", "c"], "Indices": [0, -2, 7], "Item": ["x"]})",
         nullptr, Fault::NegativeIndex},
        {"with Wrap only the negative offends",
         R"({"List": ["a", "b", "c"], "Indices": [0, 7, -2], "Item": ["x"], "Wrap": true})", nullptr,
         Fault::NegativeIndex},
        {"the length itself is beyond", R"({"List": ["a", "b", "c"], "Indices": [3], "Item": ["x"]})", nullptr,
         Fault::IndexBeyondList},
        {"the smallest integer", R"({"List": ["a"], "Indices": [-2147483648], "Item": ["x"], "Wrap": true})", nullptr,
         Fault::NegativeIndex},
    });
}

TEST(ReplaceItems, EmptyInputsPassTheListThroughSilently)
{
    ExpectReplaceCases({
        {"List empty, bad indices", R"({"List": [], "Indices": [-1, 9], "Item": ["x", "y", "z"]})", "[]", Fault::None},
        {"List unconnected", R"({"Indices": [0], "Item": ["x"]})", "[]", Fault::None},
        {"Indices empty, more items", R"({"List": ["a", null], "Indices": [], "Item": ["x", "y"]})", R"(["a", null])",
         Fault::None},
        {"Indices unconnected", R"({"List": ["a", "b"], "Item": ["x"]})", R"(["a", "b"])", Fault::None},
        {"Item empty, bad indices", R"({"List": ["a", "b"], "Indices": [-1, 5], "Item": []})", R"(["a", "b"])",
         Fault::None},
        {"Item unconnected", R"({"List": [[1], 2], "Indices": [7]})", R"([[1], 2])", Fault::None},
    });
}

TEST(Replacement, OutputsTheProxiesThatArrived)
{
    const char* replaceItems = R"({"List": [1, 2, 3, 4], "Indices": [0, 2, 3], "Item": [[9], 8]})";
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

TEST(ReplaceMembers, MapsThroughTheTable)
{
    ExpectCases("ReplaceMembers", {
        {"each member to its replacement", R"({"Set": ["a", "b", "c", "a"], "Find": ["a", "c"], "Replace": ["x", "y"]})",
         R"({"outputs": [{"port": "Result", "values": ["x", "b", "y", "x"]}]})"},
        {"a repeated member maps to its first replacement", R"({"Set": ["a"], "Find": ["a", "a"], "Replace": ["x", "y"]})",
         R"({"outputs": [{"port": "Result", "values": ["x"]}]})"},
        {"the first similar member decides", R"({"Set": ["a"], "Find": ["A", "a"], "Replace": [1, 2]})",
         R"({"outputs": [{"port": "Result", "values": [1]}]})"},
        {"similar, not only equal", R"({"Set": [1, "Abc", 2], "Find": [1.0, "abc"], "Replace": ["one", "text"]})",
         R"({"outputs": [{"port": "Result", "values": ["one", "text", 2]}]})"},
        {"a null replacement is put in", R"({"Set": [1, 2, 3], "Find": [2], "Replace": [null]})",
         R"({"outputs": [{"port": "Result", "values": [1, null, 3]}]})"},
        {"a null member finds null items", R"({"Set": [1, null, {"null": "Integer"}], "Find": [null], "Replace": [0]})",
         R"({"outputs": [{"port": "Result", "values": [1, 0, 0]}]})"},
        {"nested lists are whole items", R"({"Set": [[1, 2], [3], 1], "Find": [[1, 2]], "Replace": ["p"]})",
         R"({"outputs": [{"port": "Result", "values": ["p", [3], 1]}]})"},
        {"nothing matches", R"({"Set": ["a", "b"], "Find": ["z"], "Replace": ["x"]})",
         R"({"outputs": [{"port": "Result", "values": ["a", "b"]}]})"},
    });
}

TEST(ReplaceMembers, TableOfUnequalLengths)
{
    constexpr const char* kMismatch =
        R"({"messages": [{"severity": "error", "port": null,
            "text": "List size of items to replace does not match with list of items to replace with."}]})";
    ExpectCases("ReplaceMembers", {
        {"fewer replacements", R"({"Set": ["a"], "Find": ["a", "b"], "Replace": ["x"]})", kMismatch},
        {"more replacements, nulls counted", R"({"Set": ["q"], "Find": ["a"], "Replace": ["x", null]})", kMismatch},
        {"even when nothing would match", R"({"Set": [1], "Find": [2, 3], "Replace": [4]})", kMismatch},
    });
}

TEST(ReplaceMembers, EmptyInputsPassTheSetThroughSilently)
{
    ExpectCases("ReplaceMembers", {
        {"Find empty", R"({"Set": ["a", null], "Find": [], "Replace": ["x", "y"]})",
         R"({"outputs": [{"port": "Result", "values": ["a", null]}]})"},
        {"Replace unconnected", R"({"Set": ["a"], "Find": ["a", "b"]})",
         R"({"outputs": [{"port": "Result", "values": ["a"]}]})"},
        {"Set empty, lengths differ", R"({"Set": [], "Find": ["a", "b"], "Replace": ["x"]})",
         R"({"outputs": [{"port": "Result", "values": []}]})"},
        {"Set unconnected", R"({"Find": ["a"], "Replace": ["x"]})",
         R"({"outputs": [{"port": "Result", "values": []}]})"},
    });
}

TEST(ReplaceNulls, FillsNullsInTurnAndCountsThem)
{
    ExpectCases("ReplaceNulls", {
        {"replacements reused from the first", R"({"Items": ["a", null, "b", null, null], "Replacements": ["x", "y"]})",
         R"({"outputs": [{"port": "Item", "values": ["a", "x", "b", "y", "x"]}, {"port": "Count", "values": [3]}]})"},
        {"nulls of every type, not empty lists",
         R"({"Items": [{"null": "Integer"}, [], {"null": "List"}, 0, ""], "Replacements": [1, 2, 3]})",
         R"({"outputs": [{"port": "Item", "values": [1, [], 2, 0, ""]}, {"port": "Count", "values": [2]}]})"},
        {"a null or a list as replacement", R"({"Items": [null, 1, null], "Replacements": [[7, 8], null]})",
         R"({"outputs": [{"port": "Item", "values": [[7, 8], 1, null]}, {"port": "Count", "values": [2]}]})"},
        {"no nulls", R"({"Items": [1, [null]], "Replacements": ["x"]})",
         R"({"outputs": [{"port": "Item", "values": [1, [null]]}, {"port": "Count", "values": [0]}]})"},
        {"no replacements: nulls stay", R"({"Items": ["a", null], "Replacements": []})",
         R"({"outputs": [{"port": "Item", "values": ["a", null]}, {"port": "Count", "values": [0]}]})"},
        {"replacements unconnected", R"({"Items": [null]})",
         R"({"outputs": [{"port": "Item", "values": [null]}, {"port": "Count", "values": [0]}]})"},
        {"Items empty: both outputs", R"({"Items": [], "Replacements": ["x"]})",
         R"({"outputs": [{"port": "Item", "values": []}, {"port": "Count", "values": [0]}]})"},
        {"nothing connected: both outputs", R"({})",
         R"({"outputs": [{"port": "Item", "values": []}, {"port": "Count", "values": [0]}]})"},
    });
}

TEST(ReplaceNulls, CountIsANewValue)
{
    auto e = Evaluate("ReplaceNulls", R"({"Items": [null, "a", null], "Replacements": [[1]]})");
    // The count is a value of its own, not one that arrived.
    const auto* count = e.Output("Count").at(0);
    EXPECT_NE(count, e.Input("Items")[0]);
    EXPECT_NE(count, e.Input("Replacements")[0]);
}
