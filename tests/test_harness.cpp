// The harness itself must compare exactly, or no table below means anything.
#include "Harness.h"

using namespace ordwyn::test;

TEST(Harness, NoopCaseComparesOutputsAndMessagesExactly)
{
    ExpectCases("ListLength", {{"one item", R"({"List": [7]})", R"({"outputs": [{"port": "Length", "values": [1]}]})"}});
    // A different value, an extra message or a changed order must not pass.
    std::string actual = Canonical(Outcome("ListLength", R"({"List": [7]})").dump());
    EXPECT_EQ(actual, Canonical(R"({"messages": [], "outputs": [{"values": [1], "port": "Length"}]})"));
    EXPECT_NE(actual, Canonical(R"({"outputs": [{"port": "Length", "values": [2]}], "messages": []})"));
    EXPECT_NE(actual, Canonical(R"({"outputs": [{"port": "Length", "values": [1.0]}], "messages": []})"));
    EXPECT_NE(actual, Canonical(R"({"outputs": [{"port": "Length", "values": [1]}], "messages": [{}]})"));
}
