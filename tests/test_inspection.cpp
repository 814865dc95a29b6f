// Null and similarity tests, item access by position, finding members.
#include "Harness.h"

#include "Korvel/ListManagement/NodeTemplates.h"

#include <string>

using namespace ordwyn::test;

// ---- NullItem ----

TEST(NullItem, ClassifiesEachValue)
{
    // The three expected texts are the outputs in order: the null flag, the invalid flag and the
    // description. A null counts as invalid too, so it gives true and true, a value only marked
    // invalid gives false and true, and a valid one gives false and false. In the row with four
    // values, [1] is one list value and gets one flag per output.
    NodeCases("NullItem").Expect({
        {"a null object", R"({"Item": null})", Gives("[true]", "[true]", R"(["Null Object"])")},
        {"a null of the list class", R"({"Item": {"null": "List"}})", Gives("[true]", "[true]", R"(["Null Object"])")},
        {"an integer", R"({"Item": 5})", Gives("[false]", "[false]", R"(["Valid Object"])")},
        {"not null but not valid", R"({"Item": {"invalid": 5}})", Gives("[false]", "[true]", R"(["Invalid Object"])")},
        // Nulls reach the node (it takes them), one execution per value.
        {"a value at a time, nulls included", R"({"Item": ["s", null, [1], {"invalid": "t"}]})",
         Gives("[false, true, false, false]", "[false, true, false, true]",
               R"(["Valid Object", "Null Object", "Valid Object", "Invalid Object"])")},
        // No value at all reaches the node as a null pointer: described as null, not a crash.
        {"unconnected", "{}", Gives("[true]", "[true]", R"(["Null Object"])")},
    });
}

// ---- ListItemsSimilar ----

TEST(ListItemsSimilar, ComparesEveryItemWithTheFirst)
{
    const Expectation yes = Gives("[true]"), no = Gives("[false]");
    // One item counts as similar, since nothing differs from it, while no items give no output
    // rather than true or false. [1, 1, 2] catches a comparison that stops after the second item,
    // and [1, 2, 2] one that looks only at the last pair.
    NodeCases("ListItemsSimilar").Expect({
        {"one item", R"({"List": [7]})", yes},
        {"alike in the host's sense", R"({"List": ["a", "A", "a"]})", yes},
        {"nested lists compared whole", R"({"List": [[1, [2]], [1.0, [2]]]})", yes},
        {"only the third differs", R"({"List": [1, 1, 2]})", no},
        {"second and third alike, both unlike the first", R"({"List": [1, 2, 2]})", no},
        // Each neighbour is within the host's tolerance of the next, the
        // third is not within it of the first: a neighbour-by-neighbour
        // comparison would say true.
        {"with the first, not the neighbour", R"({"List": [0, 9e-10, 1.8e-9]})", no},
        {"empty: no output", R"({"List": []})", Nothing()},
        {"unconnected: no output", "{}", Nothing()},
    });
}

// ---- ListItem ----

TEST(ListItem, PicksByPosition)
{
    // A wrapped position is its remainder by the item count: with three items 7 gives 1, and so
    // does 2147483647, so both pick b. Negative positions are dropped, not counted back from the
    // end: of 5, -1, 1 and -2147483648 only 5 (remainder 2) and 1 are left, giving c and b. When
    // nothing is picked the output is still there but has no values, which is a different
    // expectation from Nothing().
    NodeCases("ListItem").Expect({
        {"one position", R"({"list": ["a", "b", "c"], "Index": 1})", Gives(R"(["b"])")},
        {"repeats kept, in the order of the positions", R"({"list": ["a", "b", "c"], "Index": [0, 2, 0]})",
         Gives(R"(["a", "c", "a"])")},
        {"wraps when IsWrap is unconnected", R"({"list": ["a", "b", "c"], "Index": [3, 7]})", Gives(R"(["a", "b"])")},
        {"the largest position wraps too", R"({"list": ["a", "b", "c"], "Index": 2147483647, "IsWrap": true})",
         Gives(R"(["b"])")},
        {"negative positions skipped", R"({"list": ["a", "b", "c"], "Index": [5, -1, 1, -2147483648]})",
         Gives(R"(["c", "b"])")},
        {"only a negative position", R"({"list": ["a", "b", "c"], "Index": -1})", Gives("[]")},
        {"within range without wrap", R"({"list": ["a", "b", "c"], "Index": [2, 0], "IsWrap": false})",
         Gives(R"(["c", "a"])")},
        {"only the first IsWrap value counts", R"({"list": ["a", "b", "c"], "Index": 4, "IsWrap": [true, false]})",
         Gives(R"(["b"])")},
        {"a nested list is one item", R"({"list": [[1, 2], 3], "Index": 0})", Gives("[[1, 2]]")},
        {"unconnected Index", R"({"list": ["a", "b", "c"]})", Gives("[]")},
        // Values are read without a null test: a null position is 0, a null flag is false.
        {"a null position reads as 0", R"({"list": ["a", "b", "c"], "Index": {"null": "Integer"}})", Gives(R"(["a"])")},
        {"a null flag reads as false", R"({"list": ["a", "b", "c"], "Index": 3, "IsWrap": {"null": "Boolean"}})",
         PortError("IsWrap", "The index does not exist")},
    });
}

// One position out of range fails the whole node, whatever the other positions found. The message
// belongs to IsWrap, whose false value is what makes the position an error, and not to Index.
TEST(ListItem, PastTheEndWithoutWrapIsAnErrorOnIsWrap)
{
    const Expectation error = PortError("IsWrap", "The index does not exist");
    // Position 3 equals the item count, so it is the first one out of range and pins the boundary.
    NodeCases("ListItem").Expect({
        // b was found first, and is still not output.
        {"after a good position", R"({"list": ["a", "b", "c"], "Index": [1, 3], "IsWrap": false})", error},
        {"at the end", R"({"list": ["a", "b", "c"], "Index": 3, "IsWrap": false})", error},
        {"the largest position", R"({"list": ["a"], "Index": 2147483647, "IsWrap": false})", error},
    });
}

// The empty list settles the result before any position is checked. If position 9 were looked at
// first, the false IsWrap would turn this case into the error of the test above.
TEST(ListItem, EmptyListGivesAnEmptyOutputWithoutReadingAPosition)
{
    NodeCases("ListItem").Expect({
        {"empty, position past the end, no wrap", R"({"list": [], "Index": 9, "IsWrap": false})", Gives("[]")},
        {"unconnected", "{}", Gives("[]")},
    });
}

// Items must come out as the same objects, not as copies with equal content, whether the position
// was in range or wrapped.
TEST(ListItem, OutputsTheProxiesThatArrived)
{
    // Each list has equal content at positions 0 and 2, so comparing values could not tell which
    // item was taken; the expected positions can. Index 3 wraps to 0 in both rows.
    ExpectPassThrough({
        {"ListItem", R"({"list": [1, [2], 1], "Index": [2, 1, 3]})", "OutputItem", Positions("list", {2, 1, 0})},
        {"ListItemV1", R"({"list": [[1], 1, [1]], "Index": [2, 0, 3]})", "OutputItem", Positions("list", {2, 0, 0})},
    });
}

// ---- ListItemV1 ----

TEST(ListItemV1, OneItemPerExecution)
{
    // ListItem reports this text as an error and loses its output. Here it is only a warning, and
    // the other executions still deliver their items.
    const Expectation warning = PortWarning("IsWrap", "The index does not exist");
    // Index 2, 0, 4, -1 gives c, a, then b because 4 wraps to 1, and the last adds nothing. With
    // the shorter IsWrap, 0 gives a, 5 warns, 1 gives b because it is in range and needs no wrap,
    // and 7 warns. With two 5s, the null flag stops only its own execution: the second 5 wraps to
    // 2 and gives c.
    NodeCases("ListItemV1").Expect({
        {"wraps when IsWrap is unconnected", R"({"list": ["a", "b", "c"], "Index": 4})", Gives(R"(["b"])")},
        {"wraps when IsWrap is connected but empty", R"({"list": ["a", "b", "c"], "Index": 4, "IsWrap": []})",
         Gives(R"(["b"])")},
        {"the largest position wraps", R"({"list": ["a", "b", "c"], "Index": 2147483647})", Gives(R"(["b"])")},
        {"past the end without wrap", R"({"list": ["a", "b", "c"], "Index": 3, "IsWrap": false})",
         warning},
        {"negative: nothing, silently", R"({"list": ["a", "b", "c"], "Index": -2})", Nothing()},
        {"empty list", R"({"list": [], "Index": 0})", Nothing()},
        {"unconnected list", R"({"Index": 0})", Nothing()},
        // No Index value reads as position 0.
        {"unconnected Index", R"({"list": ["a", "b", "c"]})", Gives(R"(["a"])")},
        {"several positions", R"({"list": ["a", "b", "c"], "Index": [2, 0, 4, -1]})", Gives(R"(["c", "a", "b"])")},
        // The shorter IsWrap port repeats its last value (false) for the
        // third and fourth positions; each failing execution warns on its own.
        {"a shorter IsWrap repeats its last value",
         R"({"list": ["a", "b", "c"], "Index": [0, 5, 1, 7], "IsWrap": [true, false]})",
         Gives(R"(["a", "b"])").And(warning).And(warning)},
        // A null value skips its execution altogether: no output, no message.
        {"a null position is skipped", R"({"list": ["a", "b", "c"], "Index": [1, {"null": "Integer"}, 2]})",
         Gives(R"(["b", "c"])")},
        {"a null flag is skipped, not read as false",
         R"({"list": ["a", "b", "c"], "Index": [5, 5], "IsWrap": [{"null": "Boolean"}, true]})", Gives(R"(["c"])")},
    });
}

// ---- message keys ----

// Every text comes from the catalogue under its own key, so a translation
// replaces it (and a wrong key would leave the default showing).
TEST(InspectionMessages, TextsComeFromTheCatalogueByKey)
{
    // ListItem and ListItemV1 show the same default text, so only different replacements, P and W,
    // can prove that each uses its own key. The replacements must be in place before the nodes
    // below run.
    Translations messages({{"NullItemNode::Null", "N"},
                           {"NullItemNode::InvalidObject", "I"},
                           {"NullItemNode::ValidObject", "V"},
                           {"Prompt1", "P"},
                           {"ListItemV1NodeLogic::Execute", "W"}});
    // One value of each kind, so each of the three description keys is used once and a swapped
    // pair would show.
    NodeCases("NullItem").Expect({{"descriptions", R"({"Item": [null, {"invalid": 1}, 1]})",
                                   Gives("[true, false, false]", "[true, true, false]", R"(["N", "I", "V"])")}});
    NodeCases("ListItem").Expect(
        {{"error", R"({"list": [1], "Index": 1, "IsWrap": false})", PortError("IsWrap", "P")}});
    // The input is the same as for ListItem above, so only the kind of message and its key differ.
    NodeCases("ListItemV1").Expect(
        {{"warning", R"({"list": [1], "Index": 1, "IsWrap": false})", PortWarning("IsWrap", "W")}});
}

// ---- FindItem ----

TEST(FindItem, AllPositionsOfEachMember)
{
    // The outputs are the lists of positions and their lengths. A member without a match keeps its
    // place with an empty list and a count of 0, so entry i always belongs to member i: for c, d,
    // a the counts are 1, 0, 2. An empty Member port gives no output at all.
    NodeCases("FindItem").Expect({
        {"one member, two matches", R"({"List": ["a", "b", "a", "c"], "Member": "a"})", Gives("[[0, 2]]", "[2]")},
        {"one entry per member, in member order", R"({"List": ["a", "b", "a", "c"], "Member": ["c", "d", "a"]})",
         Gives("[[3], [], [0, 2]]", "[1, 0, 2]")},
        {"similar, not equal", R"({"List": ["a", 1, "A", 1.0], "Member": ["a", 1]})",
         Gives("[[0, 2], [1, 3]]", "[2, 2]")},
        {"a nested list is one item, compared whole", R"({"List": [[1, 2], 1, [1, [2]], [1, 2]], "Member": [[1, 2]]})",
         Gives("[[0, 3]]", "[2]")},
        {"nulls find nulls", R"({"List": [0, null, {"null": "Integer"}], "Member": null})", Gives("[[1, 2]]", "[2]")},
        {"empty List: no output", R"({"List": [], "Member": "a"})", Nothing()},
        {"empty Member: no output", R"({"List": ["a"], "Member": []})", Nothing()},
        {"unconnected: no output", "{}", Nothing()},
    });
}

// The member z matches nothing, so its list is checked as well: it must be a real, empty list of
// the right type and not a null.
TEST(FindItem, EachMemberGetsANewListOfTheListInputsType)
{
    auto e = Evaluate("FindItem", R"({"List": ["a", "b"], "Member": ["a", "a", "z"]})");
    const auto& lists = e.Output("Index");
    ASSERT_EQ(lists.size(), 3u);
    // The expected type is asked of the node's template, so the test holds no type name of its
    // own.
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
    // The second output is the position in List, not in Data. For c, d, a the node gives 3 and 0
    // and drops d, so the outputs can be shorter than Data and their entries need not line up with
    // it. Empty Data still gives two outputs without values, but an empty List gives none.
    NodeCases("FindSimilarMember").Expect({
        {"unmatched values leave no gap", R"({"Data": ["c", "d", "a"], "List": ["a", "b", "a", "c"]})",
         Gives(R"(["c", "a"])", "[3, 0]")},
        {"the first of two matches", R"({"Data": "a", "List": ["a", "b", "a", "c"]})", Gives(R"(["a"])", "[0]")},
        // The List's own items come out, not the values looked for.
        {"the list's item, not the data value", R"({"Data": ["C", 2.0], "List": ["a", 2, "c"]})",
         Gives(R"(["c", 2])", "[2, 1]")},
        {"a null finds a null", R"({"Data": null, "List": [0, {"null": "Integer"}]})", Gives("[null]", "[1]")},
        {"nothing matches", R"({"Data": ["x", "y"], "List": ["a"]})", Gives("[]", "[]")},
        {"empty Data: two empty outputs", R"({"Data": [], "List": ["a"]})", Gives("[]", "[]")},
        {"unconnected Data: two empty outputs", R"({"List": ["a"]})", Gives("[]", "[]")},
        {"empty List: no output", R"({"Data": ["a"], "List": []})", Nothing()},
    });
}

// The output is compared by pointer, because the value looked for and the item found have the same
// content here and would look alike in JSON.
TEST(FindSimilarMember, ClosestDataIsTheListsOwnProxy)
{
    // The list [1] is found at position 1, although position 2 matches as well, and the number 1
    // at position 0. The order of the output follows Data, so it is the reverse of the order in
    // List.
    auto e = Evaluate("FindSimilarMember", R"({"Data": [[1], 1], "List": [1, [1], [1]]})");
    const auto& list = e.Input("List");
    const auto& data = e.Input("Data");
    const auto& closest = e.Output("ClosestData");
    ASSERT_EQ(closest.size(), 2u);
    EXPECT_EQ(closest[0], list[1]);
    EXPECT_EQ(closest[1], list[0]);
    EXPECT_NE(closest[0], data[0]);
}
