// Culling and removal: by index, at a frequency, by boolean and 0/1
// patterns, nulls, duplicates, given members, and runs of similar
// neighbours.
//
// Similarity is the host's: numbers within 1e-9 of each other (Integer and
// Double alike), strings regardless of ASCII case, nulls of any type, lists
// item by item. It is not transitive: 0 ~ 6e-10 ~ 1.2e-9 but 0 !~ 1.2e-9,
// which shows which item each one is compared with.
#include "Harness.h"

#include <map>
#include <string>
#include <vector>

using namespace ordwyn::test;
namespace Runtime = Korvel::Runtime;
using Korvel::UString;

namespace {

// Runs `node` on ports built in process (no document), for inputs too large
// to write out as JSON text.
struct Direct {
    Runtime::Evaluation evaluation;
    Runtime::Outcome outcome;

    Direct() { EnsurePluginLoaded(); }
    void Run(const char* node, const std::vector<Runtime::Port>& inputs)
    {
        outcome = evaluation.Run(UString(node), inputs);
    }
    const Runtime::Values& Output(const char* port) const
    {
        for (const auto& p : outcome.outputs)
            if (p.name.str() == port) return p.values;
        throw std::out_of_range(port);
    }
};

// Replaces the message catalogue for one test and restores the defaults after.
struct Translations {
    explicit Translations(std::map<std::string, std::string> texts) { Runtime::SetMessages(std::move(texts)); }
    ~Translations() { Runtime::SetMessages({}); }
};

} // namespace

// ---- by index ----

TEST(CullIndices, Cases)
{
    ExpectCases("CullIndices", {
        {"two positions", R"({"List": ["a", "b", "c", "d"], "Indices": [1, 3]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "c"]}]})"},
        {"out of range, no wrap-around, no message", R"({"List": ["a", "b", "c"], "Indices": [-1, 3, 7]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "b", "c"]}]})"},
        {"extreme integers", R"({"List": ["a", "b"], "Indices": [2147483647, -2147483648]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "b"]}]})"},
        {"repeated index removes once", R"({"List": ["a", "b", "c"], "Indices": [0, 0, 2]})",
         R"({"outputs": [{"port": "CulledList", "values": ["b"]}]})"},
        {"order of indices is free", R"({"List": ["a", "b", "c"], "Indices": [2, 0]})",
         R"({"outputs": [{"port": "CulledList", "values": ["b"]}]})"},
        {"every position", R"({"List": ["a", "b"], "Indices": [1, 0]})",
         R"({"outputs": [{"port": "CulledList", "values": []}]})"},
        {"null index proxies are skipped", R"({"List": ["a", "b", "c"], "Indices": [null, 1, {"null": "Integer"}]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "c"]}]})"},
        {"a null item goes by position", R"({"List": ["a", null, "c"], "Indices": [1]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "c"]}]})"},
        {"a null item stays by position", R"({"List": ["a", null, "c"], "Indices": [0]})",
         R"({"outputs": [{"port": "CulledList", "values": [null, "c"]}]})"},
        {"a nested list is one item", R"({"List": [[1, 2], [3], 4], "Indices": [1]})",
         R"({"outputs": [{"port": "CulledList", "values": [[1, 2], 4]}]})"},
        {"empty list: empty output, indices not needed", R"({"List": []})",
         R"({"outputs": [{"port": "CulledList", "values": []}]})"},
        {"unconnected list, empty indices", R"({"Indices": []})",
         R"({"outputs": [{"port": "CulledList", "values": []}]})"},
        {"only null indices", R"({"List": ["a"], "Indices": [null]})",
         R"({"messages": [{"severity": "error", "port": "Indices", "text": "The Indices List can not be empty!"}]})"},
        {"empty indices", R"({"List": ["a"], "Indices": []})",
         R"({"messages": [{"severity": "error", "port": "Indices", "text": "The Indices List can not be empty!"}]})"},
        {"unconnected indices", R"({"List": ["a"]})",
         R"({"messages": [{"severity": "error", "port": "Indices", "text": "The Indices List can not be empty!"}]})"},
    });
}

// A million positions against a million indices: a search of the indices
// per position would take minutes.
TEST(CullIndices, MillionItemsMillionIndices)
{
    constexpr int n = 1'000'000;
    Direct run;
    Runtime::Values items, indices;
    items.reserve(n);
    for (int i = 0; i < n; ++i) items.push_back(run.evaluation.Integer(i));
    // Every position not a multiple of 3, from the last down, and two that match nothing.
    for (int i = n - 1; i >= 0; --i)
        if (i % 3 != 0) indices.push_back(run.evaluation.Integer(i));
    indices.push_back(run.evaluation.Integer(-1));
    indices.push_back(run.evaluation.Integer(n));
    run.Run("CullIndices", {{UString("List"), items}, {UString("Indices"), indices}});
    ASSERT_TRUE(run.outcome.messages.empty());
    const auto& kept = run.Output("CulledList");
    ASSERT_EQ(kept.size(), std::size_t(n / 3 + 1));
    for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k], items[3 * k]) << k;
}

// ---- at a frequency ----

TEST(CullN, Cases)
{
    ExpectCases("CullN", {
        {"every third", R"({"listBase": ["a", "b", "c", "d", "e", "f", "g"], "frequency": 3})",
         R"({"outputs": [{"port": "outputList", "values": ["a", "b", "d", "e", "g"]}]})"},
        {"every second", R"({"listBase": [1, 2, 3, 4, 5], "frequency": 2})",
         R"({"outputs": [{"port": "outputList", "values": [1, 3, 5]}]})"},
        {"frequency 1 removes all, output still added", R"({"listBase": [1, 2, 3], "frequency": 1})",
         R"({"outputs": [{"port": "outputList", "values": []}]})"},
        {"frequency 0 removes nothing", R"({"listBase": [1, null, 3], "frequency": 0})",
         R"({"outputs": [{"port": "outputList", "values": [1, null, 3]}]})"},
        {"null frequency is 0", R"({"listBase": [1, 2], "frequency": null})",
         R"({"outputs": [{"port": "outputList", "values": [1, 2]}]})"},
        {"no frequency proxy is 0", R"({"listBase": [1, 2], "frequency": []})",
         R"({"outputs": [{"port": "outputList", "values": [1, 2]}]})"},
        {"unconnected frequency is 0", R"({"listBase": [1, 2]})",
         R"({"outputs": [{"port": "outputList", "values": [1, 2]}]})"},
        {"only the first frequency proxy counts", R"({"listBase": [1, 2, 3, 4], "frequency": [2, 1]})",
         R"({"outputs": [{"port": "outputList", "values": [1, 3]}]})"},
        {"frequency beyond the list", R"({"listBase": [1, 2, 3], "frequency": 10})",
         R"({"outputs": [{"port": "outputList", "values": [1, 2, 3]}]})"},
        {"largest frequency", R"({"listBase": [1, 2], "frequency": 2147483647})",
         R"({"outputs": [{"port": "outputList", "values": [1, 2]}]})"},
        {"empty list", R"({"listBase": [], "frequency": 2})", R"({"outputs": [{"port": "outputList", "values": []}]})"},
        {"negative", R"({"listBase": [1, 2], "frequency": -1})",
         R"({"messages": [{"severity": "error", "port": "frequency", "text": "The cull frequency cannot be negative!"}]})"},
        {"negative with an empty list", R"({"listBase": [], "frequency": -2147483648})",
         R"({"messages": [{"severity": "error", "port": "frequency", "text": "The cull frequency cannot be negative!"}]})"},
    });
}

// ---- by pattern ----

TEST(CullPattern, Cases)
{
    ExpectCases("CullPattern", {
        {"alternating, repeated", R"({"List": ["a", "b", "c", "d", "e"], "CullPattern": [false, true]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "c", "e"]}]})"},
        {"entries beyond the list play no part",
         R"({"List": ["a", "b", "c"], "CullPattern": [true, false, false, true, true]})",
         R"({"outputs": [{"port": "CulledList", "values": ["b", "c"]}]})"},
        {"all culled, output still added", R"({"List": ["a", "b"], "CullPattern": [true]})",
         R"({"outputs": [{"port": "CulledList", "values": []}]})"},
        {"null entries keep", R"({"List": ["a", "b", "c", "d"], "CullPattern": [null, true]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "c"]}]})"},
        {"typed null entry keeps", R"({"List": ["a", "b"], "CullPattern": [{"null": "Boolean"}]})",
         R"({"outputs": [{"port": "CulledList", "values": ["a", "b"]}]})"},
        {"nested list culled whole", R"({"List": [[1, 2], [3]], "CullPattern": [true, false]})",
         R"({"outputs": [{"port": "CulledList", "values": [[3]]}]})"},
        {"empty list", R"({"List": [], "CullPattern": [true]})", R"({})"},
        {"empty pattern", R"({"List": ["a"], "CullPattern": []})", R"({})"},
        {"unconnected pattern", R"({"List": ["a"]})", R"({})"},
    });
}

TEST(SiftPattern, Cases)
{
    ExpectCases("SiftPattern", {
        {"alternating", R"({"InputList": ["a", "b", "c", "d"], "SiftPattern": [0, 1]})",
         R"({"outputs": [{"port": "List1", "values": ["a", null, "c", null]},
                         {"port": "List2", "values": [null, "b", null, "d"]}]})"},
        {"all to the second", R"({"InputList": ["a", "b"], "SiftPattern": [1]})",
         R"({"outputs": [{"port": "List1", "values": [null, null]}, {"port": "List2", "values": ["a", "b"]}]})"},
        {"null entry goes to the first", R"({"InputList": ["a", "b"], "SiftPattern": [null, 1]})",
         R"({"outputs": [{"port": "List1", "values": ["a", null]}, {"port": "List2", "values": [null, "b"]}]})"},
        {"empty pattern: all to the first", R"({"InputList": ["a", [1]], "SiftPattern": []})",
         R"({"outputs": [{"port": "List1", "values": ["a", [1]]}, {"port": "List2", "values": [null, null]}]})"},
        {"unconnected pattern: all to the first", R"({"InputList": ["a"]})",
         R"({"outputs": [{"port": "List1", "values": ["a"]}, {"port": "List2", "values": [null]}]})"},
        {"an unreached bad entry is not read", R"({"InputList": ["a"], "SiftPattern": [0, 2]})",
         R"({"outputs": [{"port": "List1", "values": ["a"]}, {"port": "List2", "values": [null]}]})"},
        {"empty list: both outputs, empty", R"({"InputList": [], "SiftPattern": [5]})",
         R"({"outputs": [{"port": "List1", "values": []}, {"port": "List2", "values": []}]})"},
        {"a reached bad entry", R"({"InputList": ["a", "b"], "SiftPattern": [0, 2]})",
         R"({"messages": [{"severity": "error", "port": "SiftPattern",
                           "text": "Invalid Sift Pattern. Sift Pattern must consist of either 0 or 1."}]})"},
        {"a negative entry, reached on the second round", R"({"InputList": ["a", "b", "c"], "SiftPattern": [1, 0, -1]})",
         R"({"messages": [{"severity": "error", "port": "SiftPattern",
                           "text": "Invalid Sift Pattern. Sift Pattern must consist of either 0 or 1."}]})"},
    });
}

// The item goes on as itself; its place in the other output holds a new
// null of the item's own kind and type.
TEST(SiftPattern, OtherOutputHoldsTheItemsOwnNull)
{
    auto e = Evaluate("SiftPattern", R"({"InputList": ["a", [1, 2], 3], "SiftPattern": [0, 1]})");
    const auto& in = e.Input("InputList");
    const auto& first = e.Output("List1");
    const auto& second = e.Output("List2");
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    const std::vector<const Korvel::Rule::ObjectProxy*> items{first[0], second[1], first[2]};
    const std::vector<const Korvel::Rule::ObjectProxy*> nulls{second[0], first[1], second[2]};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i], in[i]);
        EXPECT_NE(nulls[i], in[i]);
        EXPECT_TRUE(nulls[i]->isNull);
        EXPECT_EQ(nulls[i]->GetKind(), in[i]->GetKind());
        EXPECT_EQ(nulls[i]->GetIdentifier(), in[i]->GetIdentifier());
    }
}

// ---- nulls, duplicates, members ----

TEST(RemoveNull, Cases)
{
    ExpectCases("RemoveNull", {
        {"nulls of any type", R"({"InputList": ["a", null, "b", {"null": "Integer"}, {"null": "List"}]})",
         R"({"outputs": [{"port": "OutputList", "values": ["a", "b"]}]})"},
        {"only nulls, output still added", R"({"InputList": [null, null]})",
         R"({"outputs": [{"port": "OutputList", "values": []}]})"},
        {"nested nulls are not looked into", R"({"InputList": [[null], [], 0, false, ""]})",
         R"({"outputs": [{"port": "OutputList", "values": [[null], [], 0, false, ""]}]})"},
        {"empty: no output", R"({"InputList": []})", R"({})"},
        {"unconnected: no output", R"({})", R"({})"},
    });
}

TEST(RemoveDuplicates, Cases)
{
    ExpectCases("RemoveDuplicates", {
        {"first of each group, at its first place", R"({"ListInput": ["a", "b", "A", "c", "B"]})",
         R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "c"]}]})"},
        {"integer and double alike", R"({"ListInput": [1, 2, 1.0, 2]})",
         R"({"outputs": [{"port": "ListOutput", "values": [1, 2]}]})"},
        {"nulls of any type are one group", R"({"ListInput": [null, 1, {"null": "String"}, {"null": "List"}]})",
         R"({"outputs": [{"port": "ListOutput", "values": [null, 1]}]})"},
        {"lists compared whole", R"({"ListInput": [[1, 2], [1, 3], ["x"], [1, 2.0], ["X"]]})",
         R"({"outputs": [{"port": "ListOutput", "values": [[1, 2], [1, 3], ["x"]]}]})"},
        // 1.2e-9 is like the dropped 6e-10 but not like the kept 0: it stays.
        {"compared with kept items only", R"({"ListInput": [0, 6e-10, 1.2e-9]})",
         R"({"outputs": [{"port": "ListOutput", "values": [0, 1.2e-9]}]})"},
        {"one item", R"({"ListInput": ["a"]})", R"({"outputs": [{"port": "ListOutput", "values": ["a"]}]})"},
        {"empty: no output", R"({"ListInput": []})", R"({})"},
        {"unconnected: no output", R"({})", R"({})"},
    });
}

TEST(RemoveFromList, Cases)
{
    ExpectCases("RemoveFromList", {
        {"similar members", R"({"List": ["a", "b", "c", "B"], "ToRemove": ["b"]})",
         R"({"outputs": [{"port": "ModifiedList", "values": ["a", "c"]}]})"},
        {"members from added ports too", R"({"List": [1, 2, 3, 4, 5], "ToRemove": [2], "ToRemove2": [4, 5]})",
         R"({"outputs": [{"port": "ModifiedList", "values": [1, 3]}]})"},
        {"only an added port", R"({"List": [1, 2, null], "ToRemove2": [2]})",
         R"({"outputs": [{"port": "ModifiedList", "values": [1, null]}]})"},
        {"an empty member port removes nothing", R"({"List": ["a", null, "c"], "ToRemove": []})",
         R"({"outputs": [{"port": "ModifiedList", "values": ["a", null, "c"]}]})"},
        {"empty member ports, one added", R"({"List": ["a", null], "ToRemove": [], "ToRemoveMore": []})",
         R"({"outputs": [{"port": "ModifiedList", "values": ["a", null]}]})"},
        {"no member port: nulls removed", R"({"List": ["a", null, "c", {"null": "List"}]})",
         R"({"outputs": [{"port": "ModifiedList", "values": ["a", "c"]}]})"},
        {"a null member removes nulls of any type", R"({"List": [1, null, {"null": "Integer"}, 2], "ToRemove": [null]})",
         R"({"outputs": [{"port": "ModifiedList", "values": [1, 2]}]})"},
        {"a list member matches a whole item", R"({"List": [[1, 2], [1, 3], 1, 2], "ToRemove": [[1, 2]]})",
         R"({"outputs": [{"port": "ModifiedList", "values": [[1, 3], 1, 2]}]})"},
        {"nothing matches", R"({"List": [1, 2], "ToRemove": [3, "1"]})",
         R"({"outputs": [{"port": "ModifiedList", "values": [1, 2]}]})"},
        {"empty list", R"({"List": [], "ToRemove": [1]})", R"({"outputs": [{"port": "ModifiedList", "values": []}]})"},
        {"no port at all", R"({})", R"({"outputs": [{"port": "ModifiedList", "values": []}]})"},
    });
}

// ---- runs of similar neighbours ----

TEST(DeleteConsecutiveItems, CasesForBothRevisions)
{
    for (const char* node : {"DeleteConsecutiveItems", "DeleteConsecutiveItemsV1"}) {
        ExpectCases(node, {
            {"runs shrink to their first item", R"({"ListInput": ["a", "A", "b", "B", "b", "c"], "Wrap": false})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "c"]}, {"port": "Count", "values": [3]}]})"},
            {"ends alike, no wrap", R"({"ListInput": ["a", "b", "A"], "Wrap": false})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "A"]}, {"port": "Count", "values": [0]}]})"},
            {"ends alike, wrap", R"({"ListInput": ["a", "b", "A"], "Wrap": true})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b"]}, {"port": "Count", "values": [1]}]})"},
            {"a run, then the wrap check once", R"({"ListInput": ["a", "b", "A", "a"], "Wrap": true})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b"]}, {"port": "Count", "values": [2]}]})"},
            // 6e-10 is like 0 too, but the wrap check is made once only.
            {"wrap removes one item only", R"({"ListInput": [0, 5, 6e-10, -6e-10], "Wrap": true})",
             R"({"outputs": [{"port": "ListOutput", "values": [0, 5, 6e-10]}, {"port": "Count", "values": [1]}]})"},
            {"all alike, wrap: one item left", R"({"ListInput": [1, 1.0, 1], "Wrap": true})",
             R"({"outputs": [{"port": "ListOutput", "values": [1]}, {"port": "Count", "values": [2]}]})"},
            {"two alike, wrap", R"({"ListInput": [null, {"null": "Integer"}], "Wrap": true})",
             R"({"outputs": [{"port": "ListOutput", "values": [null]}, {"port": "Count", "values": [1]}]})"},
            {"one item, wrap", R"({"ListInput": ["a"], "Wrap": true})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a"]}, {"port": "Count", "values": [0]}]})"},
            {"one item, no wrap", R"({"ListInput": ["a"], "Wrap": false})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a"]}, {"port": "Count", "values": [0]}]})"},
            // Each item meets the first item of its run, not its neighbour:
            // 1.2e-9 is like 6e-10 but not like 0, so it starts a new run.
            {"compared with the run's first item", R"({"ListInput": [0, 6e-10, 1.2e-9, 1.8e-9, 2.4e-9]})",
             R"({"outputs": [{"port": "ListOutput", "values": [0, 1.2e-9, 2.4e-9]}, {"port": "Count", "values": [2]}]})"},
            {"lists compared whole", R"({"ListInput": [[1, "x"], [1, "X"], [1]]})",
             R"({"outputs": [{"port": "ListOutput", "values": [[1, "x"], [1]]}, {"port": "Count", "values": [1]}]})"},
            {"null wrap is false", R"({"ListInput": ["a", "b", "a"], "Wrap": null})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "a"]}, {"port": "Count", "values": [0]}]})"},
            {"no wrap proxy is false", R"({"ListInput": ["a", "b", "a"], "Wrap": []})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "a"]}, {"port": "Count", "values": [0]}]})"},
            {"unconnected wrap is false", R"({"ListInput": ["a", "b", "a"]})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "a"]}, {"port": "Count", "values": [0]}]})"},
            {"only the first wrap proxy counts", R"({"ListInput": ["a", "b", "a"], "Wrap": [false, true]})",
             R"({"outputs": [{"port": "ListOutput", "values": ["a", "b", "a"]}, {"port": "Count", "values": [0]}]})"},
            {"empty: neither output", R"({"ListInput": [], "Wrap": true})", R"({})"},
            {"unconnected: neither output", R"({})", R"({})"},
        });
    }
}

// A run of a million similar items, and half a million runs of two: a
// removal that moves the tail each time would take minutes.
TEST(DeleteConsecutiveItems, MillionItemRunsCollapseInOnePass)
{
    constexpr int n = 1'000'000;
    for (const char* node : {"DeleteConsecutiveItems", "DeleteConsecutiveItemsV1"}) {
        SCOPED_TRACE(node);
        Direct run;
        Runtime::Values same, pairs;
        same.reserve(n);
        pairs.reserve(n);
        for (int i = 0; i < n; ++i) {
            same.push_back(run.evaluation.Integer(7));
            pairs.push_back(run.evaluation.Integer(i / 2));
        }
        const Runtime::Values wrap{run.evaluation.Boolean(true)};

        run.Run(node, {{UString("ListInput"), same}, {UString("Wrap"), wrap}});
        ASSERT_EQ(run.Output("ListOutput"), Runtime::Values{same[0]});
        EXPECT_EQ(run.Output("Count").at(0)->ReadInteger(), n - 1);

        run.Run(node, {{UString("ListInput"), pairs}, {UString("Wrap"), wrap}});
        const auto& kept = run.Output("ListOutput");
        ASSERT_EQ(kept.size(), std::size_t(n / 2));
        for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k], pairs[2 * k]) << k;
        EXPECT_EQ(run.Output("Count").at(0)->ReadInteger(), n / 2);
    }
}

// ---- across the group ----

// Items that survive go on as the very proxies that arrived.
TEST(Culling, SurvivorsAreTheArrivingProxies)
{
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
    Translations texts({{"List Management::CullIndices::IndicesError", "indices translated"},
                        {"List Management::Remove at Frequency::FrequencyNegative", "frequency translated"},
                        {"SiftIndexError", "sift translated"}});
    ExpectCases("CullIndices", {{"", R"({"List": [1], "Indices": []})",
                                 R"({"messages": [{"severity": "error", "port": "Indices", "text": "indices translated"}]})"}});
    ExpectCases("CullN", {{"", R"({"listBase": [1], "frequency": -3})",
                           R"({"messages": [{"severity": "error", "port": "frequency", "text": "frequency translated"}]})"}});
    ExpectCases("SiftPattern", {{"", R"({"InputList": [1], "SiftPattern": [3]})",
                                 R"({"messages": [{"severity": "error", "port": "SiftPattern", "text": "sift translated"}]})"}});
}
