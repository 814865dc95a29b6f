// Length, emptiness and sub-list count.
#include "Harness.h"

using namespace ordwyn::test;

// An unconnected port counts like an empty list, so both give 0. A null and a nested list are one
// item each: null, [1, 2, 3] and "s" make 3, not 5.
TEST(ListLength, Cases)
{
    NodeCases("ListLength").Expect({
        {"unconnected", "{}", Gives("[0]")},
        {"empty", R"({"List": []})", Gives("[0]")},
        {"null, nested list, string", R"({"List": [null, [1, 2, 3], "s"]})", Gives("[3]")},
    });
}

// A list holding nothing but a null or an empty list is not empty, since the items are not looked
// into.
TEST(ListEmpty, Cases)
{
    NodeCases("ListEmpty").Expect({
        {"empty", R"({"List": []})", Gives("[true]")},
        {"unconnected", "{}", Gives("[true]")},
        {"only a null", R"({"List": [null]})", Gives("[false]")},
        {"only an empty list", R"({"List": [[]]})", Gives("[false]")},
    });
}

// An empty list gives no output here, where ListLength gives 0. Of the nulls, the one typed as
// List counts and the other two do not.
TEST(CountSubLists, Cases)
{
    NodeCases("CountSubLists").Expect({
        {"two of four", R"({"List": [1, [2, 3], [], 4]})", Gives("[2]")},
        {"no list", R"({"List": [1, "a", null]})", Gives("[0]")},
        {"only the top level", R"({"List": [[[1]]]})", Gives("[1]")},
        {"null of the list class counts", R"({"List": [{"null": "List"}, {"null": "Integer"}, null]})", Gives("[1]")},
        {"empty: no output", R"({"List": []})", Nothing()},
    });
}

TEST(FrameNodes, EachExecutionMakesANewProxy)
{
    for (const char* node : {"ListLength", "ListEmpty", "CountSubLists"}) {
        SCOPED_TRACE(node);
        auto first = Evaluate(node, R"({"List": [[1]]})");
        auto again = Evaluate(node, R"({"List": [[1]]})");
        // The assertion has to stop the test, because outputs[0] is indexed next.
        ASSERT_EQ(first.outcome.outputs.size(), 1u);
        const auto* value = first.outcome.outputs[0].values.at(0);
        EXPECT_NE(value, first.Input("List")[0]);
        EXPECT_NE(value, again.outcome.outputs[0].values.at(0));
        EXPECT_FALSE(value->isNull);
    }
}
