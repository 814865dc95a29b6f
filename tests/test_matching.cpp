// The matching nodes against the plain pairwise scans their contracts
// describe, written here and nowhere else: one IsSimilar (or, for
// ExtractSublistWithItem, IsEqual) test per pair in
// the stated argument order, up to the first match where the contract takes
// the first. Random seeded inputs stress the relation (see SimilarValues.h);
// outputs must be the very proxies, in the same order, with the same new
// integers and messages. Then the cases where similarity's lack of
// transitivity makes a plain hash-set answer wrong.
#include "Harness.h"
#include "SimilarValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ordwyn::test;
using Korvel::UString;
using Korvel::Rule::ObjectProxy;
using Korvel::Rule::ObjectProxyUtility;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Port;
using Korvel::Runtime::Values;

namespace {

// The order of the arguments is part of what is tested: the scans for FindItem and Union pass the
// sought or new item first, the one for RemoveDuplicates passes the kept item first.
bool Similar(const ObjectProxy* a, const ObjectProxy* b) { return ObjectProxyUtility::IsSimilar(a, b); }

// One expected output value: an input proxy itself, a new integer, or a new
// list of new integers.
struct Expected {
    // Differences reads these fields in this order: a set `same` decides alone, then `isList`
    // selects `positions`, and otherwise `integer` is the expected value.
    const ObjectProxy* same = nullptr;
    int integer = 0;
    bool isList = false;
    std::vector<int> positions;
};
// `p` must not be null, since an Expected with a null `same` is read as the new integer 0.
Expected Same(const ObjectProxy* p) { return {p, 0, false, {}}; }
Expected Integer(int v) { return {nullptr, v, false, {}}; }

struct ExpectedPort {
    std::string name;
    std::vector<Expected> values;
};

// An empty `outputs` expects an outcome without output ports, which is different from a port that
// is there and holds no values. Both occur in the scans below.
struct Reference {
    std::vector<ExpectedPort> outputs;
    std::vector<std::string> messages;
};

// A missing port and a connected empty one look alike here, so a scan that must tell them apart
// has to walk the ports itself, as ScanRemoveFromList does. The result refers into `ports`, or to
// a static that outlives the call.
const Values& In(const std::vector<Port>& ports, const char* name)
{
    static const Values none;
    for (const Port& p : ports)
        if (p.name.str() == name) return p.values;
    return none;
}

std::vector<Expected> Passed(const Values& values)
{
    std::vector<Expected> out;
    for (const ObjectProxy* v : values) out.push_back(Same(v));
    return out;
}

// ---- the pairwise scans ----

Reference ScanFindItem(const std::vector<Port>& in)
{
    const Values &list = In(in, "List"), &members = In(in, "Member");
    if (list.empty() || members.empty()) return {};
    // Index gets one list of positions for a member and Result the length of that list. A member
    // similar to nothing still adds an empty list and a 0, so both ports stay as long as Member.
    ExpectedPort index{"Index", {}}, result{"Result", {}};
    for (const ObjectProxy* m : members) {
        Expected found;
        found.isList = true;
        // No break here: a member collects all its similar positions, in ascending order.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (Similar(m, list[i])) found.positions.push_back(static_cast<int>(i));
        result.values.push_back(Integer(static_cast<int>(found.positions.size())));
        index.values.push_back(found);
    }
    return {{index, result}, {}};
}

// An empty List gives no output ports, while an empty Data gives both ports without values. A data
// item similar to nothing adds to neither port, so the outputs can be shorter than Data but stay
// in step with each other.
Reference ScanFindSimilarMember(const std::vector<Port>& in)
{
    const Values &data = In(in, "Data"), &list = In(in, "List");
    if (list.empty()) return {};
    ExpectedPort closest{"ClosestData", {}}, index{"Index", {}};
    for (const ObjectProxy* d : data)
        for (std::size_t k = 0; k < list.size(); ++k)
            if (Similar(d, list[k])) {
                closest.values.push_back(Same(list[k]));
                index.values.push_back(Integer(static_cast<int>(k)));
                // The first similar item wins even if a later one is closer; without the break one
                // data item would add several entries.
                break;
            }
    return {{closest, index}, {}};
}

Reference ScanRemoveDuplicates(const std::vector<Port>& in)
{
    const Values& list = In(in, "ListInput");
    if (list.empty()) return {};
    Values kept;
    for (ObjectProxy* item : list) {
        bool seen = false;
        // An item is tested against the kept items, not against the dropped ones. In [0, 6e-10,
        // 1.2e-9] the middle item falls to 0, and 1.2e-9 is then compared with 0 alone and stays.
        for (const ObjectProxy* k : kept) seen = seen || Similar(k, item);
        if (!seen) kept.push_back(item);
    }
    return {{{"ListOutput", Passed(kept)}}, {}};
}

Reference ScanRemoveFromList(const std::vector<Port>& in)
{
    Values members;
    bool present = false;
    // Members are pooled from the ports whose name starts with ToRemove, such as "ToRemove 2". A
    // connected port counts as present even when it brings no values.
    for (const Port& p : in)
        if (p.name.str().starts_with("ToRemove")) {
            members.insert(members.end(), p.values.begin(), p.values.end());
            present = true;
        }
    Values kept;
    for (ObjectProxy* item : In(in, "List")) {
        // Null items are dropped by default only when no ToRemove port is connected. With one
        // connected but empty, nothing is removed, nulls included.
        bool drop = !present && item->isNull;
        for (const ObjectProxy* m : members) drop = drop || Similar(item, m);
        if (!drop) kept.push_back(item);
    }
    return {{{"ModifiedList", Passed(kept)}}, {}};
}

Reference ScanUnion(const std::vector<Port>& in)
{
    const Values &a = In(in, "SetA"), &b = In(in, "SetB");
    if (a.empty() || b.empty()) return {};
    Values kept;
    // Both sets feed the same `kept`, so repeats within SetA are dropped as well as those SetB
    // shares with it, and SetA's items come first.
    for (const Values* set : {&a, &b})
        for (ObjectProxy* item : *set) {
            bool seen = false;
            for (const ObjectProxy* k : kept) seen = seen || Similar(item, k);
            if (!seen) kept.push_back(item);
        }
    return {{{"Union", Passed(kept)}}, {}};
}

Reference ScanIntersectList(const std::vector<Port>& in)
{
    const Values &a = In(in, "list1"), &b = In(in, "list2");
    // Marks positions of list2 already taken as partners. With list1 [0, 0] and list2 [0], the
    // first 0 takes the partner and the second finds none, so the result is [0].
    std::vector<bool> used(b.size());
    Values out;
    // An empty list still gives the intersection port, without values, where ScanUnion gives no
    // port at all.
    if (!a.empty() && !b.empty())
        for (ObjectProxy* x : a)
            for (std::size_t j = 0; j < b.size(); ++j)
                if (!used[j] && Similar(x, b[j])) {
                    used[j] = true;
                    out.push_back(x);
                    // One partner is enough: going on would use up more of list2 and put `x` out
                    // again.
                    break;
                }
    return {{{"intersection", Passed(out)}}, {}};
}

Reference ScanReplaceMembers(const std::vector<Port>& in)
{
    const Values &set = In(in, "Set"), &find = In(in, "Find"), &replace = In(in, "Replace");
    // This test has to come before the one on sizes: with Find empty and Replace not, the set
    // passes through unchanged and there is no message.
    if (set.empty() || find.empty() || replace.empty()) return {{{"Result", Passed(set)}}, {}};
    if (find.size() != replace.size())
        return {{}, {"List size of items to replace does not match with list of items to replace with."}};
    Values out;
    for (ObjectProxy* item : set) {
        ObjectProxy* to = item;
        // The first similar entry of Find decides, and its replacement is not looked up again, so
        // a table that maps a to b and b to c turns a into b.
        for (std::size_t j = 0; j < find.size(); ++j)
            if (Similar(item, find[j])) {
                to = replace[j];
                break;
            }
        out.push_back(to);
    }
    return {{{"Result", Passed(out)}}, {}};
}

// ExtractSublistWithItem decides by IsEqual, called on the sought item.
Reference ScanExtractSublistWithItem(const std::vector<Port>& in)
{
    // The sought items form the outer loop, so the output is grouped by them, and a list that
    // holds two sought items comes out twice.
    const Values &list = In(in, "List"), &sought = In(in, "Item");
    if (list.empty() || sought.empty()) return {};
    Values out;
    for (const ObjectProxy* item : sought)
        for (ObjectProxy* element : list) {
            // The kind must be checked before the cast below, which does no check of its own. Null
            // elements and plain values have no children to search.
            if (element->isNull || element->GetKind() != ObjectProxy::Kind::List) continue;
            for (const ObjectProxy* child : static_cast<const Korvel::Rule::CompositeObjectProxy*>(element)->Items())
                if (item->IsEqual(child)) {
                    out.push_back(element);
                    // A list that holds the same sought item several times is put out once for it.
                    break;
                }
        }
    return {{{"oList", Passed(out)}}, {}};
}

// ---- comparing ----

std::string Describe(const ObjectProxy* v)
{
    if (!v) return "(none)";
    std::string text;
    ordwyn::WriteValue(text, v);
    return text;
}

// New means that the pointer is none of the input ports' own values; items nested inside input
// lists are not searched. The null and kind tests come before the value is read as an integer.
bool IsNewInteger(const ObjectProxy* v, int value, const std::vector<Port>& inputs)
{
    for (const Port& p : inputs)
        for (const ObjectProxy* i : p.values)
            if (i == v) return false; // a new value, not one that arrived
    return v && !v->isNull && v->GetKind() == ObjectProxy::Kind::Integer &&
           Korvel::Rule::IntegerObjectProxy::GetInteger(v) == value;
}

// Empty when the outcome is what the reference says; else why not.
std::string Differences(const Korvel::Runtime::Outcome& got, const Reference& want, const std::vector<Port>& inputs)
{
    // Counts are compared before contents at each level, which keeps the indexing below within
    // range. The first difference found is the one reported.
    if (got.outputs.size() != want.outputs.size())
        return std::to_string(got.outputs.size()) + " outputs, expected " + std::to_string(want.outputs.size());
    for (std::size_t o = 0; o < want.outputs.size(); ++o) {
        const Port& port = got.outputs[o];
        const ExpectedPort& expected = want.outputs[o];
        if (port.name.str() != expected.name) return "output " + std::to_string(o) + " is " + port.name.str();
        if (port.values.size() != expected.values.size())
            return expected.name + " holds " + std::to_string(port.values.size()) + " values, expected " +
                   std::to_string(expected.values.size());
        for (std::size_t i = 0; i < expected.values.size(); ++i) {
            const ObjectProxy* v = port.values[i];
            const Expected& e = expected.values[i];
            const std::string at = expected.name + "[" + std::to_string(i) + "] = " + Describe(v);
            if (e.same) {
                // Pointers are compared, not values: two similar proxies can print alike, and the
                // test must tell which of them the node passed on.
                if (v != e.same) return at + ", expected the input proxy " + Describe(e.same);
            } else if (e.isList) {
                if (!v || v->GetKind() != ObjectProxy::Kind::List) return at + ", expected a list";
                const Korvel::Rule::ProxyList& items = static_cast<const Korvel::Rule::CompositeObjectProxy*>(v)->Items();
                if (items.size() != e.positions.size()) return at + ", expected " + std::to_string(e.positions.size()) + " positions";
                for (std::size_t k = 0; k < items.size(); ++k)
                    if (!IsNewInteger(items[k], e.positions[k], inputs)) return at + ": wrong position " + std::to_string(k);
            } else if (!IsNewInteger(v, e.integer, inputs)) {
                return at + ", expected the new integer " + std::to_string(e.integer);
            }
        }
    }
    if (got.messages.size() != want.messages.size()) return std::to_string(got.messages.size()) + " messages";
    for (std::size_t m = 0; m < want.messages.size(); ++m)
        if (got.messages[m].text.str() != want.messages[m]) return "message " + got.messages[m].text.str();
    return "";
}

std::string Show(const std::vector<Port>& inputs)
{
    std::string text;
    for (const Port& p : inputs) {
        text += "  " + p.name.str() + ": [";
        for (std::size_t i = 0; i < p.values.size(); ++i) text += (i ? ", " : "") + Describe(p.values[i]);
        text += "]\n";
    }
    return text;
}

// ---- the random inputs ----

// A list of up to 12 values; some are earlier values again (the same proxy)
// or come from a small palette, so that repeats and near-repeats abound.
class Draw {
public:
    // The members are initialised in the order they are declared, so `palette_` must stay after
    // `values_`, from which it is drawn. Changing what is drawn here shifts all later values for a
    // given seed.
    Draw(Evaluation& e, std::uint64_t seed) : e_(e), values_(e, seed), palette_(values_.Values(5)) {}
    Values List(int most = 12) { return ListOf(values_.Below(most + 1)); }
    Values ListOf(int n)
    {
        Values out;
        for (int i = n; i > 0; --i) {
            // Rolls 0 and 1 repeat an earlier value, 2 to 4 take from the palette, and 5 to 9 draw
            // a new one. While nothing has been drawn yet, 0 and 1 fall through to the palette.
            const int roll = values_.Below(10);
            if (roll < 2 && !seen_.empty()) out.push_back(seen_[values_.Below(static_cast<int>(seen_.size()))]);
            else if (roll < 5) out.push_back(palette_[values_.Below(static_cast<int>(palette_.size()))]);
            else out.push_back(values_.Value());
            // `seen_` lasts as long as the Draw, so a later port can receive the very proxies of
            // an earlier one. Repeats are recorded too, which makes them likelier to be picked
            // again.
            seen_.push_back(out.back());
        }
        return out;
    }
    // Mostly lists of drawn values (often the same sub-list again), now and
    // then a plain value.
    Values Lists(int most = 8)
    {
        Values out;
        for (int i = values_.Below(most + 1); i > 0; --i) {
            const int roll = values_.Below(8);
            if (roll == 0) out.push_back(values_.Value());
            else if (roll == 1 && !out.empty()) out.push_back(out[values_.Below(static_cast<int>(out.size()))]);
            else out.push_back(e_.List(ListOf(values_.Below(6))));
        }
        return out;
    }
    int Below(int n) { return values_.Below(n); }

private:
    // Held by reference: the Evaluation must outlive the Draw.
    Evaluation& e_;
    SimilarValues values_;
    Values palette_, seen_;
};

// One row of the comparison: the node's name as given to Run, how to draw its input ports, and the
// scan that says what to expect.
struct Node {
    const char* name;
    std::function<std::vector<Port>(Draw&)> inputs;
    std::function<Reference(const std::vector<Port>&)> scan;
};

Port P(const char* name, Values values) { return Port{UString(name), std::move(values)}; }

const std::vector<Node>& Nodes()
{
    // The ports are built in braced lists, which C++ evaluates from left to right, so a seed gives
    // the same inputs with any compiler. Function arguments would not promise that order.
    static const std::vector<Node> nodes = {
        {"FindItem", [](Draw& d) { return std::vector<Port>{P("List", d.List()), P("Member", d.List(6))}; }, ScanFindItem},
        {"FindSimilarMember", [](Draw& d) { return std::vector<Port>{P("Data", d.List(6)), P("List", d.List())}; },
         ScanFindSimilarMember},
        {"RemoveDuplicates", [](Draw& d) { return std::vector<Port>{P("ListInput", d.List())}; }, ScanRemoveDuplicates},
        {"RemoveFromList",
         [](Draw& d) {
             std::vector<Port> ports{P("List", d.List())};
             // Leaving out both ToRemove ports in some cases is what reaches the rule that drops
             // null items by default.
             if (d.Below(4)) ports.push_back(P("ToRemove", d.List(4)));
             if (d.Below(3) == 0) ports.push_back(P("ToRemove 2", d.List(4)));
             return ports;
         },
         ScanRemoveFromList},
        {"Union", [](Draw& d) { return std::vector<Port>{P("SetA", d.List()), P("SetB", d.List())}; }, ScanUnion},
        {"IntersectList", [](Draw& d) { return std::vector<Port>{P("list1", d.List()), P("list2", d.List())}; },
         ScanIntersectList},
        {"ReplaceMembers",
         [](Draw& d) {
             // Mostly a table of two equal lengths; now and then not.
             const int members = d.Below(7);
             // When Below(5) gives 0 the length of Replace is drawn on its own, from 0 to 6, and
             // may still happen to match. This reaches the size message and the empty tables.
             Values find = d.ListOf(members), replace = d.ListOf(d.Below(5) ? members : d.Below(7));
             return std::vector<Port>{P("Set", d.List()), P("Find", find), P("Replace", replace)};
         },
         ScanReplaceMembers},
        // Up to four sought items take the plain scan, more the index: both run.
        {"ExtractSublistWithItem", [](Draw& d) { return std::vector<Port>{P("List", d.Lists()), P("Item", d.List(10))}; },
         ScanExtractSublistWithItem},
    };
    return nodes;
}

} // namespace

TEST(Matching, NodesAgreeWithThePairwiseScans)
{
    EnsurePluginLoaded();
    for (const Node& node : Nodes()) {
        int mismatches = 0;
        // Three mismatches end the work on one node, so a broken node doesn't flood the log, and
        // the next node is still tested.
        for (int c = 0; c < kRandomCases && mismatches < 3; ++c) {
            // The seed depends on the case number alone, 17 for case 0 and 7936 for case 1, so a
            // reported seed can be drawn again.
            const std::uint64_t seed = 7919u * static_cast<std::uint64_t>(c) + 17u;
            Evaluation e;
            Draw draw(e, seed);
            const std::vector<Port> inputs = node.inputs(draw);
            // `want` keeps pointers to the input proxies themselves, so it must be compared with
            // `got` while `e` and `inputs` are still in scope.
            const Reference want = node.scan(inputs);
            const Korvel::Runtime::Outcome got = e.Run(UString(node.name), inputs);
            const std::string why = Differences(got, want, inputs);
            if (!why.empty()) {
                ++mismatches;
                ADD_FAILURE() << node.name << ", seed " << seed << ": " << why << "\ninputs:\n" << Show(inputs);
            }
        }
    }
}

// Similarity is not transitive: 0 ~ 6e-10 ~ 1.2e-9, but 0 is not similar
// to 1.2e-9. A hash set of "classes" would merge all three; the nodes
// compare each item with the items themselves.
TEST(Matching, NonTransitiveChainsFollowTheItemsNotClasses)
{
    // In the first row 6e-10 falls to the kept 0. In the second it is kept first, and both 0 and
    // 1.2e-9 are similar to it and fall.
    NodeCases("Union").Expect({
        {"6e-10 meets 0 first", R"({"SetA": [0, 1.2e-9], "SetB": [6e-10]})", Gives("[0, 1.2e-9]")},
        {"the middle first keeps it alone", R"({"SetA": [6e-10], "SetB": [0, 1.2e-9]})", Gives("[6e-10]")},
    });
    NodeCases("RemoveDuplicates").Expect({
        {"both ends survive the middle", R"({"ListInput": [0, 6e-10, 1.2e-9]})", Gives("[0, 1.2e-9]")},
        {"the middle first takes both ends", R"({"ListInput": [6e-10, 0, 1.2e-9]})", Gives("[6e-10]")},
    });
    NodeCases("IntersectList").Expect({
        // 6e-10 would take 0 first; 1.2e-9 then still finds its own partner.
        {"partners taken in list order", R"({"list1": [6e-10, 1.2e-9], "list2": [0, 1.2e-9]})",
         Gives("[6e-10, 1.2e-9]")},
        {"the only partner goes to the first", R"({"list1": [0, 1.2e-9], "list2": [6e-10]})", Gives("[0]")},
    });
    // 6e-10 is similar to both entries of Find and takes "a" from the first; 1.2e-9 is not similar
    // to 0, so it goes on to "b".
    NodeCases("ReplaceMembers").Expect({
        {"the first similar member decides", R"({"Set": [6e-10, 1.2e-9], "Find": [0, 1.2e-9], "Replace": ["a", "b"]})",
         Gives(R"(["a", "b"])")},
    });
    // The middle item 6e-10 is similar to all three positions, while 0 reaches just the first two,
    // hence the counts 2 and 3.
    NodeCases("FindItem").Expect({
        {"each member finds its own neighbours", R"({"List": [0, 6e-10, 1.2e-9], "Member": [0, 6e-10]})",
         Gives("[[0, 1], [0, 1, 2]]", "[2, 3]")},
    });
    // 1.2e-9 stands in List at position 1, but 6e-10 at position 0 is already similar and ends the
    // search.
    NodeCases("FindSimilarMember").Expect({
        {"the first similar item, not the closest", R"({"Data": [1.2e-9], "List": [6e-10, 1.2e-9]})",
         Gives("[6e-10]", "[0]")},
    });
    // 6e-10 is removed for being similar to 0. That it is also similar to 1.2e-9 doesn't matter,
    // since removed items do not become members.
    NodeCases("RemoveFromList").Expect({
        {"a member removes its neighbours only", R"({"List": [0, 6e-10, 1.2e-9], "ToRemove": [0]})", Gives("[1.2e-9]")},
    });
}
