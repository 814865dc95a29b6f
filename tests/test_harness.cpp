// The harness itself must compare exactly, and say which row failed and
// how, or no table of cases means anything.
#include "Harness.h"

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ordwyn::test;

namespace {

// The failures `rows` raise against `node`, each one's text.
std::vector<std::string> Failures(const char* node, const std::vector<Row>& rows, int checkingLevel = 0)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        NodeCases(node).AtCheckingLevel(checkingLevel).Expect(rows);
    }
    std::vector<std::string> texts;
    for (int i = 0; i < results.size(); ++i) {
        const auto& result = results.GetTestPartResult(i);
        texts.push_back(result.message());
        // Reported at the failing row's own line.
        const bool atARow = std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
            return result.line_number() == static_cast<int>(row.where.line()) &&
                   std::string(result.file_name()) == row.where.file_name();
        });
        EXPECT_TRUE(atARow) << result.file_name() << ":" << result.line_number();
    }
    return texts;
}

const char* kOne = R"({"List": [7]})";

} // namespace

TEST(Harness, RowsThatHoldPass)
{
    NodeCases("ListLength").Expect({
        {"one output port, by position", kOne, Gives("[1]")},
        {"by name", kOne, Output("Length", "[1]")},
        {"as printed", kOne, Printed(R"({"messages": [], "outputs": [{"values": [1], "port": "Length"}]})")},
    });
    NodeCases("CullN").Expect({
        {"nothing", R"({"listBase": [], "frequency": 2})", Gives("[]")},
        {"a message on a port", R"({"listBase": [1], "frequency": -1})",
         PortError("frequency", "The cull frequency cannot be negative!")},
    });
    NodeCases("CountSubLists").Expect({{"no output at all", R"({"List": []})", Nothing()}});
    NodeCases("SortList").Expect({{"a message on the node", R"({"keysList": [1]})",
                                   NodeError("Input 'Sort List' size is not equal to Input 'Sync List' size.")}});
    NodeCases("ResizeList").Expect({{"outputs and a message", R"({"List": [], "NewSize": 3})",
                                     Gives("[[]]").And(NodeWarning("List to resize is empty."))}});
    NodeCases("SiftPattern").Expect({{"every port in the template's order", R"({"InputList": ["a"]})",
                                      Gives(R"(["a"])", "[null]")}});
    // Typed nulls print as {"null": TYPE} only when asked.
    NodeCases("MergePattern").Expect({
        {"plain", R"({"List": ["s"], "Pattern": [1]})", Gives("[null]")},
        {"exact", R"({"List": ["s"], "Pattern": [1]})", Gives(R"([{"null": "String"}])").Exact()},
    });
    NodeCases({"Merge", "MergeV1"}).Expect({{"two revisions", R"({"List1": [1]})", Gives("[1]")}});
    NodeCases("FlattenList").AtCheckingLevel(1).Expect({{"irregular", R"({"List": [["a"], "b"]})", AssertionFails()}});
}

// A different value, kind, order or message must fail, and the failure must
// name the node and the row and show both outcomes and where they part.
TEST(Harness, RowsThatDoNotHoldFailAndSayHow)
{
    struct Wrong {
        const char* node;
        Row row;
        std::string difference;
    };
    const char* resize = R"({"List": [], "NewSize": 3})";
    const Expectation resized = Gives("[[]]");
    const Wrong wrong[] = {
        {"ListLength", {"another value", kOne, Gives("[2]")}, "outputs[0] (Length).values[0]: expected 2, actual 1"},
        {"ListLength", {"another kind", kOne, Gives("[1.0]")}, "outputs[0] (Length).values[0]: expected 1.0, actual 1"},
        {"ListLength", {"another port", kOne, Output("Count", "[1]")},
         "outputs[0] (Count).port: expected \"Count\", actual \"Length\""},
        {"ListLength", {"no output", kOne, Nothing()}, "outputs: expected 0 items, actual 1 items"},
        {"ListLength", {"a message too many", kOne, Gives("[1]").And(NodeWarning("w"))},
         "messages: expected 1 items, actual 0 items"},
        {"ResizeList", {"a message too few", resize, resized}, "messages: expected 0 items"},
        {"ResizeList", {"another severity", resize, resized.And(NodeError("List to resize is empty."))},
         "messages[0].severity: expected \"error\", actual \"warning\""},
        {"ResizeList", {"another text", resize, resized.And(NodeWarning("List to resize is empty"))}, "messages[0].text"},
        {"ResizeList", {"a port for a node's message", resize, resized.And(PortWarning("List", "List to resize is empty."))},
         "messages[0].port: expected \"List\", actual null"},
        {"SiftPattern",
         {"outputs in another order", R"({"InputList": ["a"]})", Output("List2", "[null]").And(Output("List1", R"(["a"])"))},
         "outputs[0] (List2).port"},
    };
    for (const Wrong& w : wrong) {
        SCOPED_TRACE(w.row.name);
        const std::string node = w.node;
        const auto failures = Failures(w.node, {w.row});
        ASSERT_EQ(failures.size(), 1u);
        const std::string& text = failures[0];
        EXPECT_NE(text.find(node + ", row \"" + w.row.name + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("  inputs:   " + w.row.inputs), std::string::npos) << text;
        EXPECT_NE(text.find("  expected: "), std::string::npos) << text;
        EXPECT_NE(text.find("  actual:   {\"outputs\""), std::string::npos) << text;
        EXPECT_NE(text.find("first difference at " + w.difference), std::string::npos) << text;
    }
}

TEST(Harness, RowsThatDoNotFitTheNodeFail)
{
    // Gives needs one array per output port.
    auto failures =
        Failures("SiftPattern", {{"one array for two ports", R"({"InputList": ["a"]})", Gives(R"(["a"])")}});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("SiftPattern has 2 output ports (List1, List2)"), std::string::npos) << failures[0];

    // An assertion expected but none failed, and one failed unexpectedly.
    failures = Failures("FlattenList", {{"regular", R"({"List": [["a"]]})", AssertionFails()}}, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("expected: a failed host assertion"), std::string::npos) << failures[0];
    failures = Failures("FlattenList", {{"irregular", R"({"List": [["a"], "b"]})", Gives(R"(["a", "b"])")}}, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("actual:   a failed host assertion"), std::string::npos) << failures[0];

    // A request the host refuses is a failure, not a crash of the table.
    failures = Failures("ListLength", {{"unknown port", R"({"Lists": []})", Gives("[0]")}});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("actual:   an exception"), std::string::npos) << failures[0];
}

// Every row is checked against every revision, and a failure names the revision.
TEST(Harness, RevisionsAreCheckedOneByOne)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // Added ports: Merge takes them by name, MergeV1 in the node's order.
        NodeCases({"Merge", "MergeV1"}).Expect({
            {"by name", R"({"List1": [1], "List2z": [3], "List2a": [2]})", Gives("[1, 2, 3]")},
        });
    }
    ASSERT_EQ(results.size(), 1);
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("MergeV1, row \"by name\""), std::string::npos);
}

// A failure points into the test file, at the row's table, not at the harness.
TEST(Harness, RowsKnowWhereTheyAre)
{
    const unsigned first = __LINE__;
    const std::vector<Row> rows = {
        {"first", kOne, Gives("[1]")},
        {"second", kOne, Gives("[1]")},
    };
    const unsigned last = __LINE__;
    for (const Row& row : rows) {
        EXPECT_STREQ(row.where.file_name(), __FILE__);
        EXPECT_GT(row.where.line(), first);
        EXPECT_LT(row.where.line(), last);
    }
}
