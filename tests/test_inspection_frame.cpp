// Length, emptiness and sub-list count.
#include "Harness.h"

using namespace ordwyn::test;

// An unconnected port counts as 0 and still gives an output. A null counts as an item and a nested
// list as one, so the last row gives 3, not 5.
TEST(ListLength, Cases)
{
    ExpectCases("ListLength", {
        {"unconnected", R"({})", R"({"outputs": [{"port": "Length", "values": [0]}]})"},
        {"empty", R"({"List": []})", R"({"outputs": [{"port": "Length", "values": [0]}]})"},
        {"null, nested list, string", R"({"List": [null, [1, 2, 3], "s"]})",
         R"({"outputs": [{"port": "Length", "values": [3]}]})"},
    });
}

// Only the number of items matters, not their content: a single null or a single empty list makes
// the port non-empty.
TEST(ListEmpty, Cases)
{
    ExpectCases("ListEmpty", {
        {"empty", R"({"List": []})", R"({"outputs": [{"port": "Result", "values": [true]}]})"},
        {"unconnected", R"({})", R"({"outputs": [{"port": "Result", "values": [true]}]})"},
        {"only a null", R"({"List": [null]})", R"({"outputs": [{"port": "Result", "values": [false]}]})"},
        {"only an empty list", R"({"List": [[]]})", R"({"outputs": [{"port": "Result", "values": [false]}]})"},
    });
}

// Items are counted by class, so an empty sub-list and a null of the list class count, but a plain
// null does not. Unlike ListLength, an empty port gives no output.
TEST(CountSubLists, Cases)
{
    ExpectCases("CountSubLists", {
        {"two of four", R"({"List": [1, [2, 3], [], 4]})", R"({"outputs": [{"port": "Count", "values": [2]}]})"},
        {"no list", R"({"List": [1, "a", null]})", R"({"outputs": [{"port": "Count", "values": [0]}]})"},
        {"only the top level", R"({"List": [[[1]]]})", R"({"outputs": [{"port": "Count", "values": [1]}]})"},
        {"null of the list class counts", R"({"List": [{"null": "List"}, {"null": "Integer"}, null]})",
         R"({"outputs": [{"port": "Count", "values": [1]}]})"},
        {"empty: no output", R"({"List": []})", R"({})"},
    });
}

TEST(FrameNodes, EachExecutionMakesANewProxy)
{
    // The input has one item that is itself a list, so CountSubLists has something to output too.
    // Both results stay in scope while their pointers are compared, so a reused address cannot
    // pass for a shared proxy.
    for (const char* node : {"ListLength", "ListEmpty", "CountSubLists"}) {
        SCOPED_TRACE(node);
        auto first = Evaluate(node, R"({"List": [[1]]})");
        auto again = Evaluate(node, R"({"List": [[1]]})");
        ASSERT_EQ(first.outcome.outputs.size(), 1u);
        const auto* value = first.outcome.outputs[0].values.at(0);
        EXPECT_NE(value, first.Input("List")[0]);
        EXPECT_NE(value, again.outcome.outputs[0].values.at(0));
        EXPECT_FALSE(value->isNull);
    }
}
