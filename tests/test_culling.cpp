// Culling and removal: by index, at a frequency, by boolean and 0/1
// patterns, nulls, duplicates, given members, and runs of similar
// neighbours.
//
// Similarity is the host's: numbers within 1e-9 of each other (Integer and
// Double alike), strings regardless of ASCII case, nulls of any type, lists
// item by item. It is not transitive: 0 ~ 6e-10 ~ 1.2e-9 but 0 !~ 1.2e-9,
// which shows which item each one is compared with.
#include "Harness.h"

#include <string>
#include <vector>

using namespace ordwyn::test;
namespace Runtime = Korvel::Runtime;
using Korvel::UString;

// ---- by index ----

TEST(CullIndices, Cases)
{
    // Null index proxies are dropped before the check for an empty index list, so [null] gives the
    // same error as [] or no connection. That check applies when there are items to cull: with an
    // empty or unconnected list the node returns an empty output and does not ask for indices. An
    // index outside the list is ignored, so -1 does not mean the last item, and [-1, 3, 7] leaves
    // all of "a", "b", "c" in place.
    NodeCases("CullIndices").Expect({
        {"two positions", R"({"List": ["a", "b", "c", "d"], "Indices": [1, 3]})", Gives(R"(["a", "c"])")},
        {"out of range, no wrap-around, no message", R"({"List": ["a", "b", "c"], "Indices": [-1, 3, 7]})",
         Gives(R"(["a", "b", "c"])")},
        {"extreme integers", R"({"List": ["a", "b"], "Indices": [2147483647, -2147483648]})", Gives(R"(["a", "b"])")},
        {"repeated index removes once", R"({"List": ["a", "b", "c"], "Indices": [0, 0, 2]})", Gives(R"(["b"])")},
        {"order of indices is free", R"({"List": ["a", "b", "c"], "Indices": [2, 0]})", Gives(R"(["b"])")},
        {"every position", R"({"List": ["a", "b"], "Indices": [1, 0]})", Gives("[]")},
        {"null index proxies are skipped", R"({"List": ["a", "b", "c"], "Indices": [null, 1, {"null": "Integer"}]})",
         Gives(R"(["a", "c"])")},
        {"a null item goes by position", R"({"List": ["a", null, "c"], "Indices": [1]})", Gives(R"(["a", "c"])")},
        {"a null item stays by position", R"({"List": ["a", null, "c"], "Indices": [0]})", Gives(R"([null, "c"])")},
        {"a nested list is one item", R"({"List": [[1, 2], [3], 4], "Indices": [1]})", Gives("[[1, 2], 4]")},
        {"empty list: empty output, indices not needed", R"({"List": []})", Gives("[]")},
        {"unconnected list, empty indices", R"({"Indices": []})", Gives("[]")},
        {"only null indices", R"({"List": ["a"], "Indices": [null]})",
         PortError("Indices", "The Indices List can not be empty!")},
        {"empty indices", R"({"List": ["a"], "Indices": []})",
         PortError("Indices", "The Indices List can not be empty!")},
        {"unconnected indices", R"({"List": ["a"]})", PortError("Indices", "The Indices List can not be empty!")},
    });
}

// A million positions against a million indices: a search of the indices
// per position would take minutes.
TEST(CullIndices, MillionItemsMillionIndices)
{
    // The count expected below relies on n % 3 being 1: the multiples of 3 from 0 to 999999 number
    // 333334, which is n / 3 + 1. With n = 999999 there would be just n / 3 of them, so changing n
    // means checking that formula again.
    constexpr int n = 1'000'000;
    InProcess run;
    Runtime::Values items, indices;
    items.reserve(n);
    // Item i holds the integer i, so a position and its value agree, which makes a failure easy to
    // read.
    for (int i = 0; i < n; ++i) items.push_back(run.evaluation.Integer(i));
    // Every position not a multiple of 3, from the last down, and two that match nothing.
    for (int i = n - 1; i >= 0; --i)
        if (i % 3 != 0) indices.push_back(run.evaluation.Integer(i));
    // These are the nearest misses on either side of the valid range 0 to n - 1. Position 0 and
    // the last position, 999999, are both multiples of 3 and must survive, so an index that
    // wrapped or was clamped to an end would remove one of them.
    indices.push_back(run.evaluation.Integer(-1));
    indices.push_back(run.evaluation.Integer(n));
    run.Run("CullIndices", {{UString("List"), items}, {UString("Indices"), indices}});
    ASSERT_TRUE(run.outcome.messages.empty());
    const auto& kept = run.Output("CulledList");
    ASSERT_EQ(kept.size(), std::size_t(n / 3 + 1));
    // Values holds pointers, so this checks that the arriving proxy itself went on, not an equal
    // copy. ASSERT ends the loop at the first mismatch; one shifted item would otherwise report
    // hundreds of thousands of failures.
    for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k], items[3 * k]) << k;
}

// ---- at a frequency ----

TEST(CullN, Cases)
{
    // Positions count from 1, and those divisible by the frequency go: with 3, "c" (3rd) and "f"
    // (6th) leave the seven letters. A frequency of 0 keeps the whole list, and a null, missing or
    // unconnected frequency is read as 0. The sign is checked even when there is nothing to cull,
    // so an empty list with -2147483648 still gives the error. Of [2, 1] the 2 alone is used;
    // applying the 1 as well would empty the list.
    NodeCases("CullN").Expect({
        {"every third", R"({"listBase": ["a", "b", "c", "d", "e", "f", "g"], "frequency": 3})",
         Gives(R"(["a", "b", "d", "e", "g"])")},
        {"every second", R"({"listBase": [1, 2, 3, 4, 5], "frequency": 2})", Gives("[1, 3, 5]")},
        {"frequency 1 removes all, output still added", R"({"listBase": [1, 2, 3], "frequency": 1})", Gives("[]")},
        {"frequency 0 removes nothing", R"({"listBase": [1, null, 3], "frequency": 0})", Gives("[1, null, 3]")},
        {"null frequency is 0", R"({"listBase": [1, 2], "frequency": null})", Gives("[1, 2]")},
        {"no frequency proxy is 0", R"({"listBase": [1, 2], "frequency": []})", Gives("[1, 2]")},
        {"unconnected frequency is 0", R"({"listBase": [1, 2]})", Gives("[1, 2]")},
        {"only the first frequency proxy counts", R"({"listBase": [1, 2, 3, 4], "frequency": [2, 1]})",
         Gives("[1, 3]")},
        {"frequency beyond the list", R"({"listBase": [1, 2, 3], "frequency": 10})", Gives("[1, 2, 3]")},
        {"largest frequency", R"({"listBase": [1, 2], "frequency": 2147483647})", Gives("[1, 2]")},
        {"empty list", R"({"listBase": [], "frequency": 2})", Gives("[]")},
        {"negative", R"({"listBase": [1, 2], "frequency": -1})",
         PortError("frequency", "The cull frequency cannot be negative!")},
        {"negative with an empty list", R"({"listBase": [], "frequency": -2147483648})",
         PortError("frequency", "The cull frequency cannot be negative!")},
    });
}

// ---- by pattern ----

TEST(CullPattern, Cases)
{
    // Item i meets entry i modulo the pattern length, and true culls it: five items against
    // [false, true] read false, true, false, true, false, which leaves "a", "c" and "e". A null
    // entry acts as false. Two results must stay distinct: culling all the items still adds an
    // output, which is empty, whereas an empty list or an empty pattern adds no output at all.
    NodeCases("CullPattern").Expect({
        {"alternating, repeated", R"({"List": ["a", "b", "c", "d", "e"], "CullPattern": [false, true]})",
         Gives(R"(["a", "c", "e"])")},
        {"entries beyond the list play no part",
         R"({"List": ["a", "b", "c"], "CullPattern": [true, false, false, true, true]})", Gives(R"(["b", "c"])")},
        {"all culled, output still added", R"({"List": ["a", "b"], "CullPattern": [true]})", Gives("[]")},
        {"null entries keep", R"({"List": ["a", "b", "c", "d"], "CullPattern": [null, true]})", Gives(R"(["a", "c"])")},
        {"typed null entry keeps", R"({"List": ["a", "b"], "CullPattern": [{"null": "Boolean"}]})",
         Gives(R"(["a", "b"])")},
        {"nested list culled whole", R"({"List": [[1, 2], [3]], "CullPattern": [true, false]})", Gives("[[3]]")},
        {"empty list", R"({"List": [], "CullPattern": [true]})", Nothing()},
        {"empty pattern", R"({"List": ["a"], "CullPattern": []})", Nothing()},
        {"unconnected pattern", R"({"List": ["a"]})", Nothing()},
    });
}

// Entry 0 sends an item to the first output and 1 to the second, while the other output gets a
// null at that place. Both outputs therefore keep the length and positions of the input. Entries
// are validated as items reach them: [0, 2] passes with one item and fails with two, and [5]
// passes with an empty list. An empty or unconnected pattern behaves as all zeros.
TEST(SiftPattern, Cases)
{
    NodeCases("SiftPattern").Expect({
        {"alternating", R"({"InputList": ["a", "b", "c", "d"], "SiftPattern": [0, 1]})",
         Gives(R"(["a", null, "c", null])", R"([null, "b", null, "d"])")},
        {"all to the second", R"({"InputList": ["a", "b"], "SiftPattern": [1]})",
         Gives("[null, null]", R"(["a", "b"])")},
        {"null entry goes to the first", R"({"InputList": ["a", "b"], "SiftPattern": [null, 1]})",
         Gives(R"(["a", null])", R"([null, "b"])")},
        {"empty pattern: all to the first", R"({"InputList": ["a", [1]], "SiftPattern": []})",
         Gives(R"(["a", [1]])", "[null, null]")},
        {"unconnected pattern: all to the first", R"({"InputList": ["a"]})", Gives(R"(["a"])", "[null]")},
        {"an unreached bad entry is not read", R"({"InputList": ["a"], "SiftPattern": [0, 2]})",
         Gives(R"(["a"])", "[null]")},
        {"empty list: both outputs, empty", R"({"InputList": [], "SiftPattern": [5]})", Gives("[]", "[]")},
        {"a reached bad entry", R"({"InputList": ["a", "b"], "SiftPattern": [0, 2]})",
         PortError("SiftPattern", "Invalid Sift Pattern. Sift Pattern must consist of either 0 or 1.")},
        {"a negative entry, reached on the second round", R"({"InputList": ["a", "b", "c"], "SiftPattern": [1, 0, -1]})",
         PortError("SiftPattern", "Invalid Sift Pattern. Sift Pattern must consist of either 0 or 1.")},
    });
}

// The item goes on as itself; its place in the other output holds a new
// null of the item's own kind and type.
TEST(SiftPattern, OtherOutputHoldsTheItemsOwnNull)
{
    // The three items are a string, a list and an integer, so one fixed type for the nulls could
    // not pass. Repeating [0, 1] over them gives entries 0, 1, 0: items 0 and 2 go to List1 and
    // item 1 to List2.
    auto e = Evaluate("SiftPattern", R"({"InputList": ["a", [1, 2], 3], "SiftPattern": [0, 1]})");
    const auto& in = e.Input("InputList");
    const auto& first = e.Output("List1");
    const auto& second = e.Output("List2");
    // Both lengths are asserted before the fixed subscripts below, which would read past the end
    // of a shorter output.
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // The two vectors split each position between the outputs: items takes the side the pattern
    // chose and nulls the opposite side, so index i refers to input item i in both.
    const std::vector<const Korvel::Rule::ObjectProxy*> items{first[0], second[1], first[2]};
    const std::vector<const Korvel::Rule::ObjectProxy*> nulls{second[0], first[1], second[2]};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i], in[i]);
        // The null has to be a separate proxy. Marking the arriving one as null would also change
        // the item that goes on in the other output.
        EXPECT_NE(nulls[i], in[i]);
        EXPECT_TRUE(nulls[i]->isNull);
        // The table above writes these places as a plain null, so the type they carry is checked
        // here, by kind and by identifier.
        EXPECT_EQ(nulls[i]->GetKind(), in[i]->GetKind());
        EXPECT_EQ(nulls[i]->GetIdentifier(), in[i]->GetIdentifier());
    }
}

// ---- nulls, duplicates, members ----

TEST(RemoveNull, Cases)
{
    // Just the top level is filtered: [null] stays, as do 0, false, the empty string and the empty
    // list, which are values and not nulls. A list of nothing but nulls gives an empty output, but
    // an empty or unconnected input gives none.
    NodeCases("RemoveNull").Expect({
        {"nulls of any type", R"({"InputList": ["a", null, "b", {"null": "Integer"}, {"null": "List"}]})",
         Gives(R"(["a", "b"])")},
        {"only nulls, output still added", R"({"InputList": [null, null]})", Gives("[]")},
        {"nested nulls are not looked into", R"({"InputList": [[null], [], 0, false, ""]})",
         Gives(R"([[null], [], 0, false, ""])")},
        {"empty: no output", R"({"InputList": []})", Nothing()},
        {"unconnected: no output", "{}", Nothing()},
    });
}

TEST(RemoveDuplicates, Cases)
{
    // The earliest item of a group represents it and keeps its own form: in [1, 2, 1.0, 2] the
    // integer 1 stays and the double 1.0 goes. Lists match item by item under the same similarity,
    // so [1, 2.0] falls to [1, 2] and ["X"] to ["x"], while [1, 3] remains.
    NodeCases("RemoveDuplicates").Expect({
        {"first of each group, at its first place", R"({"ListInput": ["a", "b", "A", "c", "B"]})",
         Gives(R"(["a", "b", "c"])")},
        {"integer and double alike", R"({"ListInput": [1, 2, 1.0, 2]})", Gives("[1, 2]")},
        {"nulls of any type are one group", R"({"ListInput": [null, 1, {"null": "String"}, {"null": "List"}]})",
         Gives("[null, 1]")},
        {"lists compared whole", R"({"ListInput": [[1, 2], [1, 3], ["x"], [1, 2.0], ["X"]]})",
         Gives(R"([[1, 2], [1, 3], ["x"]])")},
        // 1.2e-9 is like the dropped 6e-10 but not like the kept 0: it stays.
        {"compared with kept items only", R"({"ListInput": [0, 6e-10, 1.2e-9]})", Gives("[0, 1.2e-9]")},
        {"one item", R"({"ListInput": ["a"]})", Gives(R"(["a"])")},
        {"empty: no output", R"({"ListInput": []})", Nothing()},
        {"unconnected: no output", "{}", Nothing()},
    });
}

TEST(RemoveFromList, Cases)
{
    // What counts is whether a member port is present, not whether it holds anything. With no
    // member port the node removes nulls; with one present but empty it removes nothing, so the
    // null in ["a", null, "c"] stays. Members of all the ports are pooled: [2] and [4, 5] take 1
    // to 5 down to [1, 3]. A string is not similar to a number, so "1" does not remove 1. An empty
    // or unconnected list still gives an empty output, unlike RemoveNull.
    NodeCases("RemoveFromList").Expect({
        {"similar members", R"({"List": ["a", "b", "c", "B"], "ToRemove": ["b"]})", Gives(R"(["a", "c"])")},
        {"members from added ports too", R"({"List": [1, 2, 3, 4, 5], "ToRemove": [2], "ToRemove2": [4, 5]})",
         Gives("[1, 3]")},
        {"only an added port", R"({"List": [1, 2, null], "ToRemove2": [2]})", Gives("[1, null]")},
        {"an empty member port removes nothing", R"({"List": ["a", null, "c"], "ToRemove": []})",
         Gives(R"(["a", null, "c"])")},
        {"empty member ports, one added", R"({"List": ["a", null], "ToRemove": [], "ToRemoveMore": []})",
         Gives(R"(["a", null])")},
        {"no member port: nulls removed", R"({"List": ["a", null, "c", {"null": "List"}]})", Gives(R"(["a", "c"])")},
        {"a null member removes nulls of any type", R"({"List": [1, null, {"null": "Integer"}, 2], "ToRemove": [null]})",
         Gives("[1, 2]")},
        {"a list member matches a whole item", R"({"List": [[1, 2], [1, 3], 1, 2], "ToRemove": [[1, 2]]})",
         Gives("[[1, 3], 1, 2]")},
        {"nothing matches", R"({"List": [1, 2], "ToRemove": [3, "1"]})", Gives("[1, 2]")},
        {"empty list", R"({"List": [], "ToRemove": [1]})", Gives("[]")},
        {"no port at all", "{}", Gives("[]")},
    });
}

// ---- runs of similar neighbours ----

TEST(DeleteConsecutiveItems, CasesForBothRevisions)
{
    // One table runs against both revisions, so they must agree on each case. The second output is
    // the number of items removed: six letters in three runs give 3. Wrap comes after the runs
    // have collapsed and compares the last kept item with the first: "a", "b", "A", "a" becomes
    // "a", "b", "A", then loses the "A", 2 in total. In the case with 5, 6e-10 and -6e-10 lie
    // 1.2e-9 apart and form separate runs, so just the last one goes. A single remaining item is
    // not wrapped onto itself.
    NodeCases({"DeleteConsecutiveItems", "DeleteConsecutiveItemsV1"}).Expect({
        {"runs shrink to their first item", R"({"ListInput": ["a", "A", "b", "B", "b", "c"], "Wrap": false})",
         Gives(R"(["a", "b", "c"])", "[3]")},
        {"ends alike, no wrap", R"({"ListInput": ["a", "b", "A"], "Wrap": false})",
         Gives(R"(["a", "b", "A"])", "[0]")},
        {"ends alike, wrap", R"({"ListInput": ["a", "b", "A"], "Wrap": true})", Gives(R"(["a", "b"])", "[1]")},
        {"a run, then the wrap check once", R"({"ListInput": ["a", "b", "A", "a"], "Wrap": true})",
         Gives(R"(["a", "b"])", "[2]")},
        // 6e-10 is like 0 too, but the wrap check is made once only.
        {"wrap removes one item only", R"({"ListInput": [0, 5, 6e-10, -6e-10], "Wrap": true})",
         Gives("[0, 5, 6e-10]", "[1]")},
        {"all alike, wrap: one item left", R"({"ListInput": [1, 1.0, 1], "Wrap": true})", Gives("[1]", "[2]")},
        {"two alike, wrap", R"({"ListInput": [null, {"null": "Integer"}], "Wrap": true})", Gives("[null]", "[1]")},
        {"one item, wrap", R"({"ListInput": ["a"], "Wrap": true})", Gives(R"(["a"])", "[0]")},
        {"one item, no wrap", R"({"ListInput": ["a"], "Wrap": false})", Gives(R"(["a"])", "[0]")},
        // Each item meets the first item of its run, not its neighbour:
        // 1.2e-9 is like 6e-10 but not like 0, so it starts a new run.
        {"compared with the run's first item", R"({"ListInput": [0, 6e-10, 1.2e-9, 1.8e-9, 2.4e-9]})",
         Gives("[0, 1.2e-9, 2.4e-9]", "[2]")},
        {"lists compared whole", R"({"ListInput": [[1, "x"], [1, "X"], [1]]})", Gives(R"([[1, "x"], [1]])", "[1]")},
        {"null wrap is false", R"({"ListInput": ["a", "b", "a"], "Wrap": null})",
         Gives(R"(["a", "b", "a"])", "[0]")},
        {"no wrap proxy is false", R"({"ListInput": ["a", "b", "a"], "Wrap": []})",
         Gives(R"(["a", "b", "a"])", "[0]")},
        {"unconnected wrap is false", R"({"ListInput": ["a", "b", "a"]})", Gives(R"(["a", "b", "a"])", "[0]")},
        {"only the first wrap proxy counts", R"({"ListInput": ["a", "b", "a"], "Wrap": [false, true]})",
         Gives(R"(["a", "b", "a"])", "[0]")},
        {"empty: neither output", R"({"ListInput": [], "Wrap": true})", Nothing()},
        {"unconnected: neither output", "{}", Nothing()},
    });
}

// A run of a million similar items, and half a million runs of two: a
// removal that moves the tail each time would take minutes.
TEST(DeleteConsecutiveItems, MillionItemRunsCollapseInOnePass)
{
    constexpr int n = 1'000'000;
    for (const char* node : {"DeleteConsecutiveItems", "DeleteConsecutiveItemsV1"}) {
        SCOPED_TRACE(node);
        InProcess run;
        Runtime::Values same, pairs;
        same.reserve(n);
        pairs.reserve(n);
        // The integer division makes pairs 0, 0, 1, 1 and so on up to 499999, 499999, while same
        // is one run with a separate proxy for each item.
        for (int i = 0; i < n; ++i) {
            same.push_back(run.evaluation.Integer(7));
            pairs.push_back(run.evaluation.Integer(i / 2));
        }
        // With wrap on, the first run also checks that the single item left by the collapse is not
        // removed as its own neighbour.
        const Runtime::Values wrap{run.evaluation.Boolean(true)};

        run.Run(node, {{UString("ListInput"), same}, {UString("Wrap"), wrap}});
        // The run is represented by its first proxy, same[0], so keeping any other of the equal
        // sevens fails.
        ASSERT_EQ(run.Output("ListOutput"), Runtime::Values{same[0]});
        EXPECT_EQ(run.Output("Count").at(0)->ReadInteger(), n - 1);

        // The same InProcess is run again, so the results of the first run are checked before this
        // call and kept is fetched after it.
        run.Run(node, {{UString("ListInput"), pairs}, {UString("Wrap"), wrap}});
        const auto& kept = run.Output("ListOutput");
        // Wrap takes nothing more here, since the last value, 499999, is not similar to the first,
        // 0. Half the items stay and half are counted as removed.
        ASSERT_EQ(kept.size(), std::size_t(n / 2));
        // The first proxy of pair k arrived at position 2 * k; the equal one at 2 * k + 1 is the
        // one that must have gone.
        for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k], pairs[2 * k]) << k;
        EXPECT_EQ(run.Output("Count").at(0)->ReadInteger(), n / 2);
    }
}

// ---- across the group ----

// Items that survive go on as the very proxies that arrived.
TEST(Culling, SurvivorsAreTheArrivingProxies)
{
    // Each row names a node, its inputs, the output to look at and the input positions whose
    // proxies must appear there, in order. The lists [1] are equal on purpose: comparing values
    // could not tell which of them survived, or whether one was copied. For DeleteConsecutiveItems
    // the second [1] falls to the first, but the one after the 2 starts a new run and stays
    // because Wrap is unconnected, which gives positions 0, 2 and 3.
    ExpectPassThrough({
        {"CullIndices", R"({"List": [[1], 2, [1], "a"], "Indices": [1]})", "CulledList", Positions("List", {0, 2, 3})},
        {"CullN", R"({"listBase": [[1], [1], [1]], "frequency": 2})", "outputList", Positions("listBase", {0, 2})},
        {"CullN", R"({"listBase": [[1], [1]], "frequency": 0})", "outputList", Positions("listBase", {0, 1})},
        {"CullPattern", R"({"List": [[1], [1], [1]], "CullPattern": [false, true]})", "CulledList", Positions("List", {0, 2})},
        {"RemoveNull", R"({"InputList": [[1], null, [1]]})", "OutputList", Positions("InputList", {0, 2})},
        {"RemoveDuplicates", R"({"ListInput": [[1], [2], [1]]})", "ListOutput", Positions("ListInput", {0, 1})},
        {"RemoveFromList", R"({"List": [[1], 2, [1]], "ToRemove": [2]})", "ModifiedList", Positions("List", {0, 2})},
        {"RemoveFromList", R"({"List": [[1], null, [1]]})", "ModifiedList", Positions("List", {0, 2})},
        {"DeleteConsecutiveItems", R"({"ListInput": [[1], [1], 2, [1]]})", "ListOutput", Positions("ListInput", {0, 2, 3})},
        {"DeleteConsecutiveItemsV1", R"({"ListInput": [[1], [1], 2, [1]]})", "ListOutput", Positions("ListInput", {0, 2, 3})},
    });
}

// Each message is looked up under its own key: a translated catalogue
// replaces the default text.
TEST(Culling, MessagesAreLookedUpByKey)
{
    // The keys do not share one form: two carry a category and a node title, while the sift
    // message has a bare key. The title in the CullN key also differs from the node name. The
    // object stays in scope for all three checks below.
    Translations texts({{"List Management::CullIndices::IndicesError", "indices translated"},
                        {"List Management::Remove at Frequency::FrequencyNegative", "frequency translated"},
                        {"SiftIndexError", "sift translated"}});
    // The inputs here and below trigger errors already covered in the tables above, so the text is
    // what differs, and the message must still be reported on the same port.
    NodeCases("CullIndices").Expect(
        {{"translated", R"({"List": [1], "Indices": []})", PortError("Indices", "indices translated")}});
    NodeCases("CullN").Expect(
        {{"translated", R"({"listBase": [1], "frequency": -3})", PortError("frequency", "frequency translated")}});
    // The list needs an item for the bad entry to be reached; with an empty InputList the 3 would
    // go unread and no message would appear.
    NodeCases("SiftPattern").Expect({{"translated", R"({"InputList": [1], "SiftPattern": [3]})",
                                      PortError("SiftPattern", "sift translated")}});
}
