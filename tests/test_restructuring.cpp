// Flattening, partitioning, demoting, transposing and restructuring.
#include "Harness.h"

#include "Korvel/Checking.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace ordwyn::test;
using ordwyn::Json;
using Korvel::UString;
using Korvel::Rule::CompositeObjectProxy;
using Korvel::Rule::Identifier;
using Korvel::Rule::ObjectProxy;
namespace Types = Korvel::Rule::Types;
namespace Runtime = Korvel::Runtime;

namespace {

// The static_cast has no check of its own, so it may run only after GetKind has said the value is
// a list. A null pointer and a non-list both come back as nullptr, which lets callers use the
// result as a test and as a loop condition.
const CompositeObjectProxy* AsList(const ObjectProxy* value)
{
    return value && value->GetKind() == ObjectProxy::Kind::List ? static_cast<const CompositeObjectProxy*>(value)
                                                                 : nullptr;
}

// Follows the first item of each list down from `value`: how many lists
// there are on the way, and the value at the bottom.
std::pair<std::size_t, const ObjectProxy*> FirstItemDepth(const ObjectProxy* value)
{
    // The walk is a loop, not a recursion, because the tests below hand it chains of 100000 nested
    // lists.
    std::size_t depth = 0;
    while (const CompositeObjectProxy* list = AsList(value)) {
        ++depth;
        // An empty list is counted before the walk ends, and the null bottom tells it apart from a
        // leaf. Thus [[7]] gives depth 2 with the 7 at the bottom, while [[]] gives depth 2 with
        // nullptr.
        if (list->Items().empty()) return {depth, nullptr};
        if (list->Items().size() != 1) return {depth, list}; // not a chain: caller fails on the bottom
        value = list->Items().front();
    }
    return {depth, value};
}

// Nesting this deep is likely to exhaust an ordinary call stack if a node spends one native call
// on each level, so the tests that use it also check that depth costs no stack.
constexpr std::size_t kDeep = 100000;

} // namespace

// Each message is looked up by its own key.
TEST(Restructuring, MessagesComeFromTheirKeys)
{
    {
        // Each Translations object sits in a block of its own, so that just one replaced message
        // is alive at a time and a node that looked its text up under another node's key would not
        // find "translated".
        Translations translated("FlattenListNodeLogic", "translated");
        NodeCases("FlattenList").Expect(
            {{"negative level", R"({"List": [[1]], "Level": -1})", PortError("Level", "translated")}});
    }
    {
        Translations translated("ListManagement::PartitionListNode 1", "translated");
        NodeCases("PartitionList").Expect({{"size 0", R"({"List": [1], "Size": 0})", PortError("Size", "translated")}});
    }
    {
        Translations translated("ListManagement::DemoteListNode 1", "translated");
        NodeCases("DemoteList").Expect(
            {{"run length 0", R"({"List": [1], "Partition": [[0]]})", PortWarning("Partition", "translated")}});
    }
}

// ---- FlattenList ----

TEST(FlattenList, Cases)
{
    // Level counts from the leaves upward: with Level n of 1 or more, the output items are at most
    // n - 1 lists deep. The items of the tree used in the first five rows are two lists deep.
    // Level 1 therefore removes two layers, Level 2 removes one, and from Level 3 on nothing is
    // left to remove. Level 0 is a case apart that also returns the input unchanged. In the row
    // that reads [[[3]], 1], the items are three lists deep, so one layer goes; taking the 1
    // instead would have given "a", "b", "c".
    NodeCases("FlattenList").Expect({
        {"level 0: unchanged", R"({"List": [[["a", "b"], ["c"]], [["d"]]], "Level": 0})",
         Gives(R"([[["a", "b"], ["c"]], [["d"]]])")},
        {"level 1: every leaf", R"({"List": [[["a", "b"], ["c"]], [["d"]]], "Level": 1})",
         Gives(R"(["a", "b", "c", "d"])")},
        {"level 2: outermost level merged", R"({"List": [[["a", "b"], ["c"]], [["d"]]], "Level": 2})",
         Gives(R"([["a", "b"], ["c"], ["d"]])")},
        {"level 3: deeper than the tree", R"({"List": [[["a", "b"], ["c"]], [["d"]]], "Level": 3})",
         Gives(R"([[["a", "b"], ["c"]], [["d"]]])")},
        {"level 4: deeper than the tree", R"({"List": [[["a", "b"], ["c"]], [["d"]]], "Level": 4})",
         Gives(R"([[["a", "b"], ["c"]], [["d"]]])")},
        {"no level is level 1", R"({"List": [["a", "b"], ["c"]]})", Gives(R"(["a", "b", "c"])")},
        {"null level is level 1", R"({"List": [["a", "b"], ["c"]], "Level": [null, 0]})", Gives(R"(["a", "b", "c"])")},
        {"level read from the first leaf", R"({"List": [[[["a", "b"]], [["c"]]]], "Level": [[[3]], 1]})",
         Gives(R"([[["a", "b"]], [["c"]]])")},
        {"empty sub-lists vanish", R"({"List": [["a"], [], ["b"]]})", Gives(R"(["a", "b"])")},
        {"only empty sub-lists", R"({"List": [[], []]})", Gives("[]")},
        {"a null leaf stays in place", R"({"List": [["a", null], [{"null": "Integer"}, "b"]]})",
         Gives(R"(["a", null, null, "b"])")},
        {"a null list contributes nothing", R"({"List": [["a"], {"null": "List"}, ["b"]]})", Gives(R"(["a", "b"])")},
        {"negative level", R"({"List": [["a"]], "Level": -1})",
         PortError("Level", "Flatten Level can not be negative.")},
    });
}

// A flat list has no layer to remove, so four different reasons must lead to the same output:
// Level 0 asks for no change, Level 1 asks for leaves that are there already, and 2 and 7 ask for
// more depth than exists. The null in the flat list must count as an item and not as an empty
// list.
TEST(FlattenList, EmptyAndFlatListsAreHandedOnAtEveryLevel)
{
    std::vector<Row> rows;
    for (const char* level : {"0", "1", "2", "7"}) {
        rows.push_back({std::string("empty, level ") + level, std::string(R"({"List": [], "Level": )") + level + "}",
                        Gives("[]")});
        rows.push_back({std::string("flat, level ") + level,
                        std::string(R"({"List": ["a", 2, null], "Level": )") + level + "}",
                        Gives(R"(["a", 2, null])")});
    }
    NodeCases("FlattenList").Expect(rows);
}

// A non-list beside lists in a level that is expanded keeps its place
// instead of being lost.
TEST(FlattenList, IrregularTreesKeepEveryItem)
{
    // The number of layers to remove follows the deepest item, not the first. In the row with
    // Level 2 the first item "a" has depth 0, but [["b"]] has depth 2, so one layer goes: "a"
    // stays as it is and [["b"]] becomes ["b"]. In the last row two layers go; "b" is already bare
    // after the first and has to survive the second.
    NodeCases("FlattenList").Expect({
        {"leaf beside a list", R"({"List": [["a"], "b", ["c"]]})", Gives(R"(["a", "b", "c"])")},
        {"leaf above a deeper list, level 1", R"({"List": ["a", [["b"]], [["c", "d"]]], "Level": 1})",
         Gives(R"(["a", "b", "c", "d"])")},
        {"leaf above a deeper list, level 2", R"({"List": ["a", [["b"]], [["c", "d"]]], "Level": 2})",
         Gives(R"(["a", ["b"], ["c", "d"]])")},
        {"shallow leaf inside a deeper list", R"({"List": [[["a"]], ["b"]]})", Gives(R"(["a", "b"])")},
    });
}

// At checking level 1 an irregular tree stops the node even with Level 0, where the shape has no
// effect on the output. The last row has an irregular tree as well and still gets the port error,
// which shows that the sign of Level is tested before the shape.
TEST(FlattenList, CheckingBuildAssertsOnIrregularTreesOnly)
{
    NodeCases("FlattenList").AtCheckingLevel(1).Expect({
        {"a leaf beside a list", R"({"List": [["a"], "b"]})", AssertionFails()},
        {"a shallow leaf, level 0", R"({"List": [[["a"]], ["b"]], "Level": 0})", AssertionFails()},
        // Regular trees, leaves below the deepest list and a negative level pass.
        {"regular, a null list among the lists", R"({"List": [[["a"]], [["b"], {"null": "List"}]]})",
         Gives(R"(["a", "b"])")},
        {"flat", R"({"List": ["a", "b"]})", Gives(R"(["a", "b"])")},
        {"negative level", R"({"List": [["a"], "b"], "Level": -1})",
         PortError("Level", "Flatten Level can not be negative.")},
    });
}

TEST(FlattenList, PassesTheVeryProxiesOn)
{
    // The comparisons below are between pointers. An output with equal numbers in new proxies
    // would fail, so this pins down that flattening regroups the input's own leaves.
    auto leaves = Evaluate("FlattenList", R"({"List": [[1, 2], [3]]})");
    const auto* first = AsList(leaves.Input("List")[0]);
    const auto* second = AsList(leaves.Input("List")[1]);
    ASSERT_EQ(leaves.Output("List").size(), 3u);
    EXPECT_EQ(leaves.Output("List")[0], first->Items()[0]);
    EXPECT_EQ(leaves.Output("List")[1], first->Items()[1]);
    EXPECT_EQ(leaves.Output("List")[2], second->Items()[0]);

    // With Level 0 the sub-lists themselves are passed on, not rebuilt lists with the same
    // content.
    auto whole = Evaluate("FlattenList", R"({"List": [[1, 2], [3]], "Level": 0})");
    EXPECT_EQ(whole.Output("List"), whole.Input("List"));
}

TEST(FlattenList, HundredThousandLevels)
{
    InProcess run;
    ObjectProxy* leaf = run.evaluation.Integer(7);
    // chain[i] is the list reached after i steps down, so chain[0] is the outermost one,
    // chain[kDeep - 1] is the innermost list [7], and chain[kDeep] is the leaf.
    const auto chain = run.Chain(kDeep, leaf); // the top list is [chain[0]], of depth kDeep
    struct Row {
        std::int32_t level;
        std::size_t expectedDepth; // the output item is chain[expectedDepth]
    };
    // For levels 1 to kDeep + 1 the expected index is kDeep - (level - 1), because an output item
    // keeps level - 1 lists around its leaf. Level 50000 gives 100000 - 49999 = 50001, a list with
    // 49999 lists down to the 7. At kDeep + 1 the index reaches 0, which is the untouched input,
    // and Level 0 lands there too.
    for (const Row row : {Row{1, kDeep}, Row{2, kDeep - 1}, Row{50000, kDeep - 49999}, Row{std::int32_t(kDeep), 1},
                          Row{std::int32_t(kDeep + 1), 0}, Row{0, 0}}) {
        SCOPED_TRACE(row.level);
        auto outcome = run.Run("FlattenList",
                               {PortOf("List", {chain[0]}), PortOf("Level", {run.evaluation.Integer(row.level)})});
        ASSERT_EQ(outcome.outputs.size(), 1u);
        ASSERT_EQ(outcome.outputs[0].values.size(), 1u);
        EXPECT_EQ(outcome.outputs[0].values[0], chain[row.expectedDepth]);
    }
    // The level reader descends as far.
    ObjectProxy* deepLevel = run.Chain(kDeep, run.evaluation.Integer(2))[0];
    auto outcome = run.Run("FlattenList", {PortOf("List", {chain[0]}), PortOf("Level", {deepLevel})});
    ASSERT_EQ(outcome.outputs.size(), 1u);
    // Level 2 must stop at the innermost list. Had the reader given up on the deep value and
    // fallen back to level 1, the leaf chain[kDeep] would come out instead.
    EXPECT_EQ(outcome.outputs[0].values.at(0), chain[kDeep - 1]);
}

// ---- PartitionList ----

TEST(PartitionList, Cases)
{
    const char* seven = R"("List": ["a", "b", "c", "d", "e", "f", "g"])";
    // The rows take c_str() of this string and the next, so both are named variables that stay
    // alive until Expect has returned.
    const std::string size3 = std::string("{") + seven + R"(, "Size": 3})";
    const std::string sizes2and10 = std::string("{") + seven + R"(, "Size": [2, 10]})";
    // Size is the number of parts, not their length. A part holds the item count divided by Size,
    // rounded up, and the last parts take what remains. Seven items in 3 parts give 3, 3 and 1; in
    // 2 parts they give 4 and 3; in 10 parts they give seven single items and three empty lists.
    // Four items in 3 parts give 2, 2 and 0. A single 0 among the sizes is enough for the error,
    // even after a valid size. An empty list ends the node before Size is looked at, so a 0 there
    // raises no message.
    NodeCases("PartitionList").Expect({
        {"three parts of three", size3.c_str(), Gives(R"([[["a", "b", "c"], ["d", "e", "f"], ["g"]]])")},
        {"one entry per size", sizes2and10.c_str(),
         Gives(R"([[["a", "b", "c", "d"], ["e", "f", "g"]],
                  [["a"], ["b"], ["c"], ["d"], ["e"], ["f"], ["g"], [], [], []]])")},
        {"last part empty", R"({"List": [1, 2, 3, 4], "Size": 3})", Gives("[[[1, 2], [3, 4], []]]")},
        {"one item, one part", R"({"List": ["a"], "Size": 1})", Gives(R"([[["a"]]])")},
        {"nested items stay whole", R"({"List": [[1, 2], [3]], "Size": 2})", Gives("[[[[1, 2]], [[3]]]]")},
        {"null size: null entry in its place", R"({"List": [1, 2], "Size": [1, {"null": "Integer"}, 2]})",
         Gives("[[[1, 2]], null, [[1], [2]]]")},
        {"negative size: empty entry, no message", R"({"List": [1, 2], "Size": -2})", Gives("[[]]")},
        {"no size: items pass through", R"({"List": [1, [2], 3]})", Gives("[1, [2], 3]")},
        {"zero beside a valid size", R"({"List": [1, 2], "Size": [2, 0]})",
         PortError("Size", "Partition size can not be 0.")},
        {"a null is not a zero", R"({"List": [1], "Size": [null]})", Gives("[null]")},
        {"empty list: sizes unread", R"({"List": [], "Size": 0})", Nothing()},
        {"unconnected list", R"({"Size": 2})", Nothing()},
    });
}

TEST(PartitionList, NewListsAreTypedAfterTheFirstItemAndHoldTheVeryItems)
{
    // The items have mixed types on purpose. The first is a string, so both parts and the entry
    // around them must be typed String, although the first part also holds the integer 2. Two
    // parts of three items hold 2 and 1.
    auto e = Evaluate("PartitionList", R"({"List": ["a", 2, "c"], "Size": [2, null]})");
    const auto& items = e.Input("List");
    const auto& result = e.Output("Result");
    ASSERT_EQ(result.size(), 2u);
    const auto* entry = AsList(result[0]);
    // AsList gives nullptr for a non-list, so the test has to stop here before entry is
    // dereferenced.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetIdentifier(), Types::String());
    ASSERT_EQ(entry->Items().size(), 2u);
    for (const ObjectProxy* part : entry->Items()) EXPECT_EQ(part->GetIdentifier(), Types::String());
    EXPECT_EQ(AsList(entry->Items()[0])->Items(), Korvel::Rule::ProxyList({items[0], items[1]}));
    EXPECT_EQ(AsList(entry->Items()[1])->Items(), Korvel::Rule::ProxyList({items[2]}));
    // The null entry is a null list of the same type.
    EXPECT_TRUE(result[1]->isNull);
    EXPECT_TRUE(result[1]->IsOfClass(CompositeObjectProxy::ThisClassId));
    EXPECT_EQ(result[1]->GetIdentifier(), Types::String());

    // Without a Size there is nothing to build, and the input proxies themselves are expected on
    // the output, the nested list included.
    auto through = Evaluate("PartitionList", R"({"List": [[1], 2]})");
    EXPECT_EQ(through.Output("Result"), through.Input("List"));
}

// ---- DemoteList ----

TEST(DemoteList, Cases)
{
    const char* seven = R"("List": ["a", "b", "c", "d", "e", "f", "g"])";
    const std::string pattern23 = std::string("{") + seven + R"(, "Partition": [[2, 3]]})";
    const std::string pattern3 = std::string("{") + seven + R"(, "Partition": [[3]]})";
    // Partition holds run lengths, used in order and started over when they run out. With [2, 3]
    // and seven items the runs are 2, 3 and 2 again, which uses the items up exactly. With [3]
    // they are 3, 3 and a last run of 1. The whole pattern is checked before use: [1, -3] is
    // refused for a one-item list that would never reach the -3. An empty List comes before that
    // check, so even [[0]] gives no warning for it.
    NodeCases("DemoteList").Expect({
        {"pattern repeats", pattern23.c_str(), Gives(R"([["a", "b"], ["c", "d", "e"], ["f", "g"]])")},
        {"last run takes the rest", pattern3.c_str(), Gives(R"([["a", "b", "c"], ["d", "e", "f"], ["g"]])")},
        {"runs of one", R"({"List": [1, 2, 3], "Partition": [[1]]})", Gives("[[1], [2], [3]]")},
        {"run longer than the list", R"({"List": [1, 2], "Partition": [[5]]})", Gives("[[1, 2]]")},
        {"only the first proxy is the pattern", R"({"List": [1, 2, 3], "Partition": [[2], [1]]})",
         Gives("[[1, 2], [3]]")},
        {"zero in the pattern", R"({"List": [1, 2], "Partition": [[2, 0]]})",
         PortWarning("Partition", "Partition size can not be less than 1.")},
        {"negative, unused part of the pattern", R"({"List": [1], "Partition": [[1, -3]]})",
         PortWarning("Partition", "Partition size can not be less than 1.")},
        {"a null run length reads 0", R"({"List": [1], "Partition": [[1, null]]})",
         PortWarning("Partition", "Partition size can not be less than 1.")},
        {"empty pattern: items pass through", R"({"List": [1, [2]], "Partition": [[]]})", Gives("[1, [2]]")},
        {"no pattern proxy: items pass through", R"({"List": [1, [2]]})", Gives("[1, [2]]")},
        {"null pattern: items pass through", R"({"List": [1, [2]], "Partition": [null]})", Gives("[1, [2]]")},
        {"pattern not a list: items pass through", R"({"List": [1, [2]], "Partition": [2]})", Gives("[1, [2]]")},
        {"empty list", R"({"List": [], "Partition": [[0]]})", Nothing()},
    });
}

TEST(DemoteList, CheckingBuildAssertsOnAMissingPattern)
{
    // At checking level 0 the first two inputs pass their items through, as the cases above show;
    // here the missing pattern proxy is itself the failure. A pattern that is present but null
    // still takes the pass-through route.
    NodeCases("DemoteList").AtCheckingLevel(1).Expect({
        {"no pattern proxy", R"({"List": [1, 2]})", AssertionFails()},
        {"an empty pattern port", R"({"List": [1, 2], "Partition": []})", AssertionFails()},
        // A null value is a proxy; an empty list needs no pattern at all.
        {"a null pattern", R"({"List": [1, 2], "Partition": [null]})", Gives("[1, 2]")},
        {"empty list", R"({"List": []})", Nothing()},
    });
}

TEST(DemoteList, RunsAreTypedAfterTheFirstItemAndHoldTheVeryItems)
{
    // Three item types make the source of the run type visible. The second run holds just the
    // integer 3 and must still be typed Boolean, after the first item of the whole list and not
    // after its own first item.
    auto e = Evaluate("DemoteList", R"({"List": [true, "b", 3], "Partition": [[2]]})");
    const auto& items = e.Input("List");
    const auto& runs = e.Output("OutputList");
    ASSERT_EQ(runs.size(), 2u);
    for (const ObjectProxy* run : runs) EXPECT_EQ(run->GetIdentifier(), Types::Boolean());
    EXPECT_EQ(AsList(runs[0])->Items(), Korvel::Rule::ProxyList({items[0], items[1]}));
    EXPECT_EQ(AsList(runs[1])->Items(), Korvel::Rule::ProxyList({items[2]}));

    // An empty pattern hands on the input proxies unchanged; it does not wrap them in one run.
    auto through = Evaluate("DemoteList", R"({"List": [[1], 2], "Partition": [[]]})");
    EXPECT_EQ(through.Output("OutputList"), through.Input("List"));
}

// ---- TransposeList ----

TEST(TransposeList, Cases)
{
    // The longest row sets the number of columns, and a shorter row starts over, so column c takes
    // item c modulo the row length. For a row ["d", "e"] column 2 takes item 2 % 2 = 0, "d". An
    // empty row has no item to repeat and is passed over. Rows that are all empty still give an
    // empty output, whereas a scalar or untyped null row leaves the node with no output at all.
    NodeCases("TransposeList").Expect({
        {"ragged rows repeat", R"({"List": [["a", "b", "c"], ["d", "e"]]})",
         Gives(R"([["a", "d"], ["b", "e"], ["c", "d"]])")},
        {"empty rows are skipped", R"({"List": [["a", "b"], [], ["c"]]})", Gives(R"([["a", "c"], ["b", "c"]])")},
        {"one-item rows", R"({"List": [["a"], ["b"], ["c"]]})", Gives(R"([["a", "b", "c"]])")},
        {"one row", R"({"List": [[1, [2], null]]})", Gives("[[1], [[2]], [null]]")},
        {"a null list is an empty row", R"({"List": [{"null": "List"}, [1, 2]]})", Gives("[[1], [2]]")},
        {"no rows", R"({"List": []})", Gives("[]")},
        {"unconnected", "{}", Gives("[]")},
        {"all rows empty", R"({"List": [[], []]})", Gives("[]")},
        {"a scalar row", R"({"List": [[1], 2]})", Nothing()},
        {"a null row", R"({"List": [[1], null]})", Nothing()},
    });
}

TEST(TransposeList, ColumnsAreTypedAfterTheFirstNonEmptyRowAndHoldTheVeryItems)
{
    InProcess run;
    ObjectProxy* a = run.evaluation.Integer(1);
    ObjectProxy* b = run.evaluation.Integer(2);
    ObjectProxy* c = run.evaluation.Integer(3);
    // The empty row comes first and has its own identifier, so a column typed after row 0 would
    // show up as EmptyRow.
    const Identifier empty("EmptyRow"), first("FirstRow"), second("SecondRow");
    Runtime::Values rows = {run.evaluation.List({}, empty), run.evaluation.List({a, b}, first),
                            run.evaluation.List({c}, second)};
    auto outcome = run.Run("TransposeList", {PortOf("List", rows)});
    ASSERT_EQ(outcome.outputs.size(), 1u);
    const auto& columns = outcome.outputs[0].values;
    ASSERT_EQ(columns.size(), 2u);
    for (const ObjectProxy* column : columns) EXPECT_EQ(column->GetIdentifier(), first);
    EXPECT_EQ(AsList(columns[0])->Items(), Korvel::Rule::ProxyList({a, c}));
    // The one-item row repeats, so the same proxy c stands in both columns and is not duplicated
    // for the second.
    EXPECT_EQ(AsList(columns[1])->Items(), Korvel::Rule::ProxyList({b, c}));

    // A row that is no proxy at all never reaches the node.
    EXPECT_THROW(run.Run("TransposeList", {PortOf("List", {run.evaluation.List({a}), nullptr})}), Runtime::BadRequest);
}

// ---- RestructureList ----

TEST(RestructureList, Cases)
{
    // With several specimens, the specimens are the top level and scalars among them are dropped;
    // with one specimen, its own items are the top level and the result is a single list. With
    // Wrap on, a list below the top level that has been begun is filled by starting over at the
    // first item: a, b, c in two pairs gives [a, b], [c, a]. The top level repeats just until the
    // last item is used. For ["x", ["x", "x"], "x"] and five items that is a, [b, c], d, then e
    // from a second pass, which stops there.
    NodeCases("RestructureList").Expect({
        {"two specimens, wrap off", R"({"List": ["a", "b", "c"], "SpecimenList": [["x", "x"], ["x", "x"]], "Wrap": false})",
         Gives(R"([["a", "b"], ["c"]])")},
        {"two specimens, wrap on", R"({"List": ["a", "b", "c"], "SpecimenList": [["x", "x"], ["x", "x"]], "Wrap": true})",
         Gives(R"([["a", "b"], ["c", "a"]])")},
        {"top level cut short, wrap off", R"({"List": ["a", "b", "c"], "SpecimenList": [["x"], ["x"]]})",
         Gives(R"([["a"], ["b"]])")},
        {"top level repeats, wrap on", R"({"List": ["a", "b", "c"], "SpecimenList": [["x"], ["x"]], "Wrap": true})",
         Gives(R"([["a"], ["b"], ["c"]])")},
        {"one specimen proxy", R"({"List": ["a", "b", "c"], "SpecimenList": [[["x", "x"], ["x"]]]})",
         Gives(R"([[["a", "b"], ["c"]]])")},
        {"inner level stops at the end, wrap off", R"({"List": ["a"], "SpecimenList": [[["x", "x", "x"]]]})",
         Gives(R"([[["a"]]])")},
        {"inner level filled completely, wrap on", R"({"List": ["a"], "SpecimenList": [[["x", "x", "x"]]], "Wrap": true})",
         Gives(R"([[["a", "a", "a"]]])")},
        {"top-level leaves never reuse, wrap on", R"({"List": ["a"], "SpecimenList": [["x", "x", "x"]], "Wrap": true})",
         Gives(R"([["a"]])")},
        {"top-level leaves, wrap off", R"({"List": ["a"], "SpecimenList": [["x", "x", "x"]]})", Gives(R"([["a"]])")},
        {"top level stops right after the item that used the last",
         R"({"List": ["a", "b", "c", "d", "e"], "SpecimenList": [["x", ["x", "x"], "x"]], "Wrap": true})",
         Gives(R"([["a", ["b", "c"], "d", "e"]])")},
        {"no list is begun once the items are used", R"({"List": ["a", "b"], "SpecimenList": [["x"], ["x", "x"], ["x"]]})",
         Gives(R"([["a"], ["b"]])")},
        {"empty specimen lists are copied", R"({"List": ["a", "b"], "SpecimenList": [[[], "x", []]]})",
         Gives(R"([[[], "a", []]])")},
        {"scalar specimens are left out", R"({"List": ["a", "b"], "SpecimenList": ["x", ["x"], 3, ["x"]]})",
         Gives(R"([["a"], ["b"]])")},
        {"only scalar specimens", R"({"List": ["a"], "SpecimenList": ["x", "y"]})", Gives("[]")},
        {"one scalar specimen", R"({"List": ["a"], "SpecimenList": "x", "Wrap": true})", Gives("[[]]")},
        {"no specimen", R"({"List": ["a"], "SpecimenList": []})", Gives("[]")},
        {"unconnected specimen", R"({"List": ["a"]})", Gives("[]")},
        {"wrap read from the first proxy", R"({"List": ["a", "b", "c"], "SpecimenList": [["x"], ["x"]], "Wrap": [true, false]})",
         Gives(R"([["a"], ["b"], ["c"]])")},
        {"empty list", R"({"List": [], "SpecimenList": [["x"]]})", Nothing()},
        {"a list among the items", R"({"List": ["a", ["b"]], "SpecimenList": [["x"], ["x"]]})", Nothing()},
        {"a null list among the items", R"({"List": ["a", {"null": "List"}], "SpecimenList": [["x"], ["x"]]})",
         Nothing()},
    });
}

// Wrap on with lists but no leaf: the repetition of the top level must end.
TEST(RestructureList, WrapWithoutAnyLeafEnds)
{
    // Repetition normally ends when the last item has been used, and a specimen without a leaf
    // uses none. The expected outputs hold one copy of each specimen list, so a pass that places
    // no item has to be the last one.
    NodeCases("RestructureList").Expect({
        {"several specimens", R"({"List": ["a"], "SpecimenList": [[[]], []], "Wrap": true})", Gives("[[[]], []]")},
        {"one specimen", R"({"List": ["a", "b"], "SpecimenList": [[[[]], []]], "Wrap": true})", Gives("[[[[]], []]]")},
        {"one empty specimen", R"({"List": ["a"], "SpecimenList": [[]], "Wrap": true})", Gives("[[]]")},
    });
}

TEST(RestructureList, NewListsAreTypedAfterTheFirstItemAndLeavesAreTheVeryItems)
{
    // The items fill the specimen from left to right: 5 and ["b"] go to the first list, "c" to the
    // second. All three new lists must be typed Integer after the 5, even though two of them hold
    // just a string.
    auto e = Evaluate("RestructureList",
                      R"({"List": [5, "b", "c"], "SpecimenList": [["x", ["x"]], ["x"]], "Wrap": false})");
    const auto& items = e.Input("List");
    const auto& result = e.Output("Restructuredlist");
    ASSERT_EQ(result.size(), 2u);
    const auto* first = AsList(result[0]);
    const auto* second = AsList(result[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetIdentifier(), Types::Integer());
    EXPECT_EQ(second->GetIdentifier(), Types::Integer());
    ASSERT_EQ(first->Items().size(), 2u);
    EXPECT_EQ(first->Items()[0], items[0]);
    EXPECT_EQ(first->Items()[1]->GetIdentifier(), Types::Integer());
    EXPECT_EQ(AsList(first->Items()[1])->Items(), Korvel::Rule::ProxyList({items[1]}));
    EXPECT_EQ(second->Items(), Korvel::Rule::ProxyList({items[2]}));
    // The specimen's own lists are never handed on.
    EXPECT_NE(result[0], e.Input("SpecimenList")[0]);

    // A single specimen follows a different rule for its top level, so the type of its one output
    // list is checked separately.
    auto single = Evaluate("RestructureList", R"({"List": ["a"], "SpecimenList": [["x"]]})");
    EXPECT_EQ(single.Output("Restructuredlist").at(0)->GetIdentifier(), Types::String());
}

TEST(RestructureList, HundredThousandLevels)
{
    {
        // Wrap off, one leaf at the bottom: [T], T a copy of the specimen
        // holding the first item; the second is surplus.
        InProcess run;
        ObjectProxy* a = run.evaluation.Integer(1);
        // The specimen's leaf is 0 and the first item is 1, so finding the proxy a at the bottom
        // shows that the leaf was replaced and not copied.
        auto specimen = run.Chain(kDeep, run.evaluation.Integer(0));
        auto outcome = run.Run("RestructureList", {PortOf("List", {a, run.evaluation.Integer(2)}),
                                                   PortOf("SpecimenList", {specimen[0]})});
        ASSERT_EQ(outcome.outputs.size(), 1u);
        ASSERT_EQ(outcome.outputs[0].values.size(), 1u);
        // The cast gives make_pair the same pointer type that FirstItemDepth returns. Comparing
        // depth and bottom together catches a level lost on the way as well as a wrong leaf.
        EXPECT_EQ(FirstItemDepth(outcome.outputs[0].values[0]),
                  std::make_pair(kDeep, static_cast<const ObjectProxy*>(a)));
    }
    {
        // Wrap on, lists but no leaf: one pass over the top level, then an end.
        InProcess run;
        // The chain ends in an empty list instead of a leaf. That list counts as one more level,
        // hence kDeep + 1 below, and having no first item it makes FirstItemDepth report a null
        // bottom.
        auto specimen = run.Chain(kDeep, run.evaluation.List({}));
        auto outcome = run.Run("RestructureList", {PortOf("List", {run.evaluation.Integer(1)}),
                                                   PortOf("SpecimenList", {specimen[0]}),
                                                   PortOf("Wrap", {run.evaluation.Boolean(true)})});
        ASSERT_EQ(outcome.outputs.size(), 1u);
        ASSERT_EQ(outcome.outputs[0].values.size(), 1u);
        EXPECT_EQ(FirstItemDepth(outcome.outputs[0].values[0]),
                  std::make_pair(kDeep + 1, static_cast<const ObjectProxy*>(nullptr)));
    }
}
