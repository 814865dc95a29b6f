// Null and similarity tests, item access by position, finding members.
#include "Harness.h"

#include "Korvel/ListManagement/NodeTemplates.h"

#include <map>
#include <string>

using namespace ordwyn::test;

namespace {

// Replaces the message catalogue for one test and restores the defaults after.
struct TranslatedMessages {
    explicit TranslatedMessages(std::map<std::string, std::string> texts)
    {
        Korvel::Runtime::SetMessages(std::move(texts));
    }
    ~TranslatedMessages() { Korvel::Runtime::SetMessages({}); }
};

} // namespace

// ---- NullItem ----

TEST(NullItem, ClassifiesEachValue)
{
    ExpectCases("NullItem", {
        {"a null object", R"({"Item": null})",
         R"({"outputs": [{"port": "NullFlags", "values": [true]}, {"port": "InvalidFlags", "values": [true]},
                         {"port": "Description", "values": ["Null Object"]}]})"},
        {"a null of the list class", R"({"Item": {"null": "List"}})",
         R"({"outputs": [{"port": "NullFlags", "values": [true]}, {"port": "InvalidFlags", "values": [true]},
                         {"port": "Description", "values": ["Null Object"]}]})"},
        {"an integer", R"({"Item": 5})",
         R"({"outputs": [{"port": "NullFlags", "values": [false]}, {"port": "InvalidFlags", "values": [false]},
                         {"port": "Description", "values": ["Valid Object"]}]})"},
        {"not null but not valid", R"({"Item": {"invalid": 5}})",
         R"({"outputs": [{"port": "NullFlags", "values": [false]}, {"port": "InvalidFlags", "values": [true]},
                         {"port": "Description", "values": ["Invalid Object"]}]})"},
        // Nulls reach the node (it takes them), one execution per value.
        {"a value at a time, nulls included", R"({"Item": ["s", null, [1], {"invalid": "t"}]})",
         R"({"outputs": [{"port": "NullFlags", "values": [false, true, false, false]},
                         {"port": "InvalidFlags", "values": [false, true, false, true]},
                         {"port": "Description",
                          "values": ["Valid Object", "Null Object", "Valid Object", "Invalid Object"]}]})"},
        // No value at all reaches the node as a null pointer: described as null, not a crash.
        {"unconnected", R"({})",
         R"({"outputs": [{"port": "NullFlags", "values": [true]}, {"port": "InvalidFlags", "values": [true]},
                         {"port": "Description", "values": ["Null Object"]}]})"},
    });
}

// ---- ListItemsSimilar ----

TEST(ListItemsSimilar, ComparesEveryItemWithTheFirst)
{
    auto result = [](bool similar) {
        return std::string(R"({"outputs": [{"port": "Result", "values": [)") + (similar ? "true" : "false") + "]}]}";
    };
    const std::string yes = result(true), no = result(false);
    ExpectCases("ListItemsSimilar", {
        {"one item", R"({"List": [7]})", yes.c_str()},
        {"alike in the host's sense", R"({"List": ["a", "A", "a"]})", yes.c_str()},
        {"nested lists compared whole", R"({"List": [[1, [2]], [1.0, [2]]]})", yes.c_str()},
        {"only the third differs", R"({"List": [1, 1, 2]})", no.c_str()},
        {"second and third alike, both unlike the first", R"({"List": [1, 2, 2]})", no.c_str()},
        // Each neighbour is within the host's tolerance of the next, the
        // third is not within it of the first: a neighbour-by-neighbour
        // comparison would say true.
        {"with the first, not the neighbour", R"({"List": [0, 9e-10, 1.8e-9]})", no.c_str()},
        {"empty: no output", R"({"List": []})", R"({})"},
        {"unconnected: no output", R"({})", R"({})"},
    });
}

// ---- ListItem ----

TEST(ListItem, PicksByPosition)
{
    ExpectCases("ListItem", {
        {"one position", R"({"list": ["a", "b", "c"], "Index": 1})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b"]}]})"},
        {"repeats kept, in the order of the positions", R"({"list": ["a", "b", "c"], "Index": [0, 2, 0]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["a", "c", "a"]}]})"},
        {"wraps when IsWrap is unconnected", R"({"list": ["a", "b", "c"], "Index": [3, 7]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["a", "b"]}]})"},
        {"the largest position wraps too", R"({"list": ["a", "b", "c"], "Index": 2147483647, "IsWrap": true})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b"]}]})"},
        {"negative positions skipped", R"({"list": ["a", "b", "c"], "Index": [5, -1, 1, -2147483648]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["c", "b"]}]})"},
        {"only a negative position", R"({"list": ["a", "b", "c"], "Index": -1})",
         R"({"outputs": [{"port": "OutputItem", "values": []}]})"},
        {"within range without wrap", R"({"list": ["a", "b", "c"], "Index": [2, 0], "IsWrap": false})",
         R"({"outputs": [{"port": "OutputItem", "values": ["c", "a"]}]})"},
        {"only the first IsWrap value counts", R"({"list": ["a", "b", "c"], "Index": 4, "IsWrap": [true, false]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b"]}]})"},
        {"a nested list is one item", R"({"list": [[1, 2], 3], "Index": 0})",
         R"({"outputs": [{"port": "OutputItem", "values": [[1, 2]]}]})"},
        {"unconnected Index", R"({"list": ["a", "b", "c"]})", R"({"outputs": [{"port": "OutputItem", "values": []}]})"},
        // Values are read without a null test: a null position is 0, a null flag is false.
        {"a null position reads as 0", R"({"list": ["a", "b", "c"], "Index": {"null": "Integer"}})",
         R"({"outputs": [{"port": "OutputItem", "values": ["a"]}]})"},
        {"a null flag reads as false", R"({"list": ["a", "b", "c"], "Index": 3, "IsWrap": {"null": "Boolean"}})",
         R"({"messages": [{"severity": "error", "port": "IsWrap", "text": "The index does not exist"}]})"},
    });
}

TEST(ListItem, PastTheEndWithoutWrapIsAnErrorOnIsWrap)
{
    const char* error = R"({"messages": [{"severity": "error", "port": "IsWrap", "text": "The index does not exist"}]})";
    ExpectCases("ListItem", {
        // b was found first, and is still not output.
        {"after a good position", R"({"list": ["a", "b", "c"], "Index": [1, 3], "IsWrap": false})", error},
        {"at the end", R"({"list": ["a", "b", "c"], "Index": 3, "IsWrap": false})", error},
        {"the largest position", R"({"list": ["a"], "Index": 2147483647, "IsWrap": false})", error},
    });
}

TEST(ListItem, EmptyListGivesAnEmptyOutputWithoutReadingAPosition)
{
    ExpectCases("ListItem", {
        {"empty, position past the end, no wrap", R"({"list": [], "Index": 9, "IsWrap": false})",
         R"({"outputs": [{"port": "OutputItem", "values": []}]})"},
        {"unconnected", R"({})", R"({"outputs": [{"port": "OutputItem", "values": []}]})"},
    });
}

TEST(ListItem, OutputsTheProxiesThatArrived)
{
    ExpectPassThrough({
        {"ListItem", R"({"list": [1, [2], 1], "Index": [2, 1, 3]})", "OutputItem", Positions("list", {2, 1, 0})},
        {"ListItemV1", R"({"list": [[1], 1, [1]], "Index": [2, 0, 3]})", "OutputItem", Positions("list", {2, 0, 0})},
    });
}

// ---- ListItemV1 ----

TEST(ListItemV1, OneItemPerExecution)
{
    const char* warning = R"({"severity": "warning", "port": "IsWrap", "text": "The index does not exist"})";
    const std::string warnedOnce = std::string(R"({"messages": [)") + warning + "]}";
    const std::string twoOfFour = std::string(R"({"outputs": [{"port": "OutputItem", "values": ["a", "b"]}],
                                                  "messages": [)") + warning + "," + warning + "]}";
    ExpectCases("ListItemV1", {
        {"wraps when IsWrap is unconnected", R"({"list": ["a", "b", "c"], "Index": 4})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b"]}]})"},
        {"wraps when IsWrap is connected but empty", R"({"list": ["a", "b", "c"], "Index": 4, "IsWrap": []})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b"]}]})"},
        {"the largest position wraps", R"({"list": ["a", "b", "c"], "Index": 2147483647})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b"]}]})"},
        {"past the end without wrap", R"({"list": ["a", "b", "c"], "Index": 3, "IsWrap": false})",
         warnedOnce.c_str()},
        {"negative: nothing, silently", R"({"list": ["a", "b", "c"], "Index": -2})", R"({})"},
        {"empty list", R"({"list": [], "Index": 0})", R"({})"},
        {"unconnected list", R"({"Index": 0})", R"({})"},
        // No Index value reads as position 0.
        {"unconnected Index", R"({"list": ["a", "b", "c"]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["a"]}]})"},
        {"several positions", R"({"list": ["a", "b", "c"], "Index": [2, 0, 4, -1]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["c", "a", "b"]}]})"},
        // The shorter IsWrap port repeats its last value (false) for the
        // third and fourth positions; each failing execution warns on its own.
        {"a shorter IsWrap repeats its last value",
         R"({"list": ["a", "b", "c"], "Index": [0, 5, 1, 7], "IsWrap": [true, false]})", twoOfFour.c_str()},
        // A null value skips its execution altogether: no output, no message.
        {"a null position is skipped", R"({"list": ["a", "b", "c"], "Index": [1, {"null": "Integer"}, 2]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["b", "c"]}]})"},
        {"a null flag is skipped, not read as false",
         R"({"list": ["a", "b", "c"], "Index": [5, 5], "IsWrap": [{"null": "Boolean"}, true]})",
         R"({"outputs": [{"port": "OutputItem", "values": ["c"]}]})"},
    });
}

// ---- message keys ----

// Every text comes from the catalogue under its own key, so a translation
// replaces it (and a wrong key would leave the default showing).
TEST(InspectionMessages, TextsComeFromTheCatalogueByKey)
{
    TranslatedMessages messages({{"NullItemNode::Null", "N"},
                                 {"NullItemNode::InvalidObject", "I"},
                                 {"NullItemNode::ValidObject", "V"},
                                 {"Prompt1", "P"},
                                 {"ListItemV1NodeLogic::Execute", "W"}});
    ExpectCases("NullItem", {{"descriptions", R"({"Item": [null, {"invalid": 1}, 1]})",
                              R"({"outputs": [{"port": "NullFlags", "values": [true, false, false]},
                                              {"port": "InvalidFlags", "values": [true, true, false]},
                                              {"port": "Description", "values": ["N", "I", "V"]}]})"}});
    ExpectCases("ListItem", {{"error", R"({"list": [1], "Index": 1, "IsWrap": false})",
                              R"({"messages": [{"severity": "error", "port": "IsWrap", "text": "P"}]})"}});
    ExpectCases("ListItemV1", {{"warning", R"({"list": [1], "Index": 1, "IsWrap": false})",
                                R"({"messages": [{"severity": "warning", "port": "IsWrap", "text": "W"}]})"}});
}

// ---- FindItem ----

TEST(FindItem, AllPositionsOfEachMember)
{
    ExpectCases("FindItem", {
        {"one member, two matches", R"({"List": ["a", "b", "a", "c"], "Member": "a"})",
         R"({"outputs": [{"port": "Index", "values": [[0, 2]]}, {"port": "Result", "values": [2]}]})"},
        {"one entry per member, in member order", R"({"List": ["a", "b", "a", "c"], "Member": ["c", "d", "a"]})",
         R"({"outputs": [{"port": "Index", "values": [[3], [], [0, 2]]}, {"port": "Result", "values": [1, 0, 2]}]})"},
        {"similar, not equal", R"({"List": ["a", 1, "A", 1.0], "Member": ["a", 1]})",
         R"({"outputs": [{"port": "Index", "values": [[0, 2], [1, 3]]}, {"port": "Result", "values": [2, 2]}]})"},
        {"a nested list is one item, compared whole", R"({"List": [[1, 2], 1, [1, [2]], [1, 2]], "Member": [[1, 2]]})",
         R"({"outputs": [{"port": "Index", "values": [[0, 3]]}, {"port": "Result", "values": [2]}]})"},
        {"nulls find nulls", R"({"List": [0, null, {"null": "Integer"}], "Member": null})",
         R"({"outputs": [{"port": "Index", "values": [[1, 2]]}, {"port": "Result", "values": [2]}]})"},
        {"empty List: no output", R"({"List": [], "Member": "a"})", R"({})"},
        {"empty Member: no output", R"({"List": ["a"], "Member": []})", R"({})"},
        {"unconnected: no output", R"({})", R"({})"},
    });
}

TEST(FindItem, EachMemberGetsANewListOfTheListInputsType)
{
    auto e = Evaluate("FindItem", R"({"List": ["a", "b"], "Member": ["a", "a", "z"]})");
    const auto& lists = e.Output("Index");
    ASSERT_EQ(lists.size(), 3u);
    const auto type = Korvel::ListManagement::FindItemNodeTemplate::GetListInputIdentifier();
    for (const auto* list : lists) {
        ASSERT_TRUE(list->IsOfClass(Korvel::Rule::CompositeObjectProxy::ThisClassId));
        EXPECT_EQ(list->GetIdentifier(), type);
        EXPECT_FALSE(list->isNull);
    }
    // Two members with the same matches still get lists of their own.
    EXPECT_NE(lists[0], lists[1]);
}

// ---- FindSimilarMember ----

TEST(FindSimilarMember, FirstSimilarItemOfEachValue)
{
    ExpectCases("FindSimilarMember", {
        {"unmatched values leave no gap", R"({"Data": ["c", "d", "a"], "List": ["a", "b", "a", "c"]})",
         R"({"outputs": [{"port": "ClosestData", "values": ["c", "a"]}, {"port": "Index", "values": [3, 0]}]})"},
        {"the first of two matches", R"({"Data": "a", "List": ["a", "b", "a", "c"]})",
         R"({"outputs": [{"port": "ClosestData", "values": ["a"]}, {"port": "Index", "values": [0]}]})"},
        // The List's own items come out, not the values looked for.
        {"the list's item, not the data value", R"({"Data": ["C", 2.0], "List": ["a", 2, "c"]})",
         R"({"outputs": [{"port": "ClosestData", "values": ["c", 2]}, {"port": "Index", "values": [2, 1]}]})"},
        {"a null finds a null", R"({"Data": null, "List": [0, {"null": "Integer"}]})",
         R"({"outputs": [{"port": "ClosestData", "values": [null]}, {"port": "Index", "values": [1]}]})"},
        {"nothing matches", R"({"Data": ["x", "y"], "List": ["a"]})",
         R"({"outputs": [{"port": "ClosestData", "values": []}, {"port": "Index", "values": []}]})"},
        {"empty Data: two empty outputs", R"({"Data": [], "List": ["a"]})",
         R"({"outputs": [{"port": "ClosestData", "values": []}, {"port": "Index", "values": []}]})"},
        {"unconnected Data: two empty outputs", R"({"List": ["a"]})",
         R"({"outputs": [{"port": "ClosestData", "values": []}, {"port": "Index", "values": []}]})"},
        {"empty List: no output", R"({"Data": ["a"], "List": []})", R"({})"},
    });
}

TEST(FindSimilarMember, ClosestDataIsTheListsOwnProxy)
{
    auto e = Evaluate("FindSimilarMember", R"({"Data": [[1], 1], "List": [1, [1], [1]]})");
    const auto& list = e.Input("List");
    const auto& data = e.Input("Data");
    const auto& closest = e.Output("ClosestData");
    ASSERT_EQ(closest.size(), 2u);
    EXPECT_EQ(closest[0], list[1]);
    EXPECT_EQ(closest[1], list[0]);
    EXPECT_NE(closest[0], data[0]);
}
