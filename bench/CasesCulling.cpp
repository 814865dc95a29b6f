// Culling by index, frequency and pattern; removing nulls, duplicates and
// members; deleting consecutive items.
#include "Bench.h"

namespace ordwyn::bench {

namespace {
// Registers the cases that drop items from one list or part it in two. The baselines sweep the
// list once in order and collect pointers to the input's own proxies, so the order holds and no
// kept item is made anew. What decides is a flag per position, a counter, a repeating pattern, the
// item's own null state or the item kept before it. DeleteConsecutive serves two cases and, like
// the SiftPattern baseline, runs inside WithFactory, because both add proxies of their own.
Result DeleteConsecutive(Evaluation& run, const char* node, const Inputs& in)
{
    return WithFactory(run, node, [&](Make& make, Result& r) {
        Values list = CopyIn(in, "ListInput");
        // An empty list ends the body here, with neither ListOutput nor Count in the result.
        if (list.empty()) return;
        const Values& wrapPort = in["Wrap"];
        // Read in place; an unconnected, empty or null Wrap counts as false.
        const bool wrap = !wrapPort.empty() && !wrapPort.front()->isNull && BooleanOf(wrapPort.front());
        Values kept;
        kept.reserve(list.size());
        int count = 0;
        for (ObjectProxy* item : list) {
            // The comparison is with the last item kept, not with the one before it in the list.
            // Each item is either kept or counted, so after each step kept.size() + count equals
            // the number of items seen.
            if (!kept.empty() && ObjectProxyUtility::IsSimilar(kept.back(), item)) ++count;
            else kept.push_back(item);
        }
        // Around the ring the last kept item comes just before the first. For 1, 1, 2, 1 the loop
        // keeps 1, 2, 1 with count 1; this step drops the final 1 and count becomes 2. With a
        // single item kept, front and back are the same item, and without the size test it would
        // be removed.
        if (wrap && kept.size() >= 2 && ObjectProxyUtility::IsSimilar(kept.front(), kept.back())) {
            kept.pop_back();
            ++count;
        }
        CopyOut(r, "ListOutput", kept);
        CopyOut(r, "Count", {make.Integer(count)});
    });
}
} // namespace

void AddCullingCases(std::vector<Case>& cases)
{
    // n/3 positions, some repeated, some out of range, one null.
    cases.push_back({"CullIndices", "CullIndices", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         auto engine = Engine(n);
                         std::uniform_int_distribution<int> pick(-5, static_cast<int>(n) + 5);
                         Values indices = Integers(s, n / 3 + 1, [&](std::size_t) { return pick(engine); });
                         indices.push_back(s.Null(ObjectProxy::Kind::Integer));
                         return Inputs{{P("List", Numbered(s, n)), P("Indices", indices)}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values list = CopyIn(in, "List"), indices = CopyIn(in, "Indices");
                         std::vector<char> drop(list.size());
                         for (const ObjectProxy* p : indices) {
                             // A null reads as 0, so without this test it would cull the first
                             // item.
                             if (p->isNull) continue;
                             int i = IntegerOf(p);
                             // Positions are only marked here and the items dropped afterwards, so
                             // each index refers to the full list and a repeated one does no more
                             // than the first.
                             if (i >= 0 && static_cast<std::size_t>(i) < list.size()) drop[static_cast<std::size_t>(i)] = 1;
                         }
                         Values kept;
                         kept.reserve(list.size());
                         for (std::size_t i = 0; i < list.size(); ++i)
                             if (!drop[i]) kept.push_back(list[i]);
                         Result r;
                         CopyOut(r, "CulledList", kept);
                         return r;
                     }});

    cases.push_back({"CullN", "CullN", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("listBase", Numbered(s, n)), P("frequency", {s.Integer(3)})}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values list = CopyIn(in, "listBase");
                         const int frequency = IntegerOf(in["frequency"].front());
                         Values kept;
                         kept.reserve(list.size());
                         int counter = 0;
                         for (ObjectProxy* item : list) {
                             // Restarting the counter drops every third item for a frequency of 3:
                             // of 0 to 7 it drops 2 and 5. A frequency of 1 drops them all.
                             if (++counter == frequency) counter = 0;
                             else kept.push_back(item);
                         }
                         Result r;
                         CopyOut(r, "outputList", kept);
                         return r;
                     }});

    cases.push_back({"CullPattern", "CullPattern", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         Values pattern{s.Boolean(false), s.Boolean(true), s.Null(ObjectProxy::Kind::Boolean),
                                        s.Boolean(false), s.Boolean(true)};
                         return Inputs{{P("List", Numbered(s, n)), P("CullPattern", pattern)}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values list = CopyIn(in, "List"), pattern = CopyIn(in, "CullPattern");
                         Values kept;
                         kept.reserve(list.size());
                         std::size_t p = 0;
                         for (ObjectProxy* item : list) {
                             const ObjectProxy* entry = pattern[p];
                             if (++p == pattern.size()) p = 0;
                             // True culls; false and null keep. The pattern of five starts over as
                             // often as needed, so of 0 to 6 the items 1, 4 and 6 are dropped.
                             if (entry->isNull || !BooleanOf(entry)) kept.push_back(item);
                         }
                         Result r;
                         CopyOut(r, "CulledList", kept);
                         return r;
                     }});

    // Makes a null for every item: n new proxies.
    cases.push_back({"SiftPattern", "SiftPattern", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         Values pattern{s.Integer(0), s.Integer(1), s.Null(ObjectProxy::Kind::Integer)};
                         return Inputs{{P("InputList", Numbered(s, n)), P("SiftPattern", pattern)}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "SiftPattern", [&](Make&, Result& r) {
                             Values list = CopyIn(in, "InputList"), pattern = CopyIn(in, "SiftPattern");
                             Values first, second;
                             first.reserve(list.size());
                             second.reserve(list.size());
                             std::size_t p = 0;
                             for (ObjectProxy* item : list) {
                                 const ObjectProxy* entry = pattern[p];
                                 if (++p == pattern.size()) p = 0;
                                 // Each item goes to one list and a null to the other, so both
                                 // stay as long as the input and aligned with it. Items 0 to 3
                                 // give 0, null, 2, 3 and null, 1, null, null: only an entry of 1
                                 // sends the item to List2.
                                 if (!entry->isNull && IntegerOf(entry) == 1) {
                                     first.push_back(ObjectProxyUtility::GetNull(item));
                                     second.push_back(item);
                                 } else {
                                     first.push_back(item);
                                     second.push_back(ObjectProxyUtility::GetNull(item));
                                 }
                             }
                             CopyOut(r, "List1", first);
                             CopyOut(r, "List2", second);
                         });
                     }});

    cases.push_back({"RemoveNull", "RemoveNull", Growth::Linear,
                     [](Evaluation& s, std::size_t n) { return Inputs{{P("InputList", WithNulls(s, n))}}; },
                     [](Evaluation&, const Inputs& in) {
                         Values list = CopyIn(in, "InputList");
                         Result r;
                         // An empty input gives no output port at all, while a list of nothing but
                         // nulls gives an OutputList with no items.
                         if (list.empty()) return r;
                         Values kept;
                         kept.reserve(list.size());
                         for (ObjectProxy* item : list)
                             if (!item->isNull) kept.push_back(item);
                         CopyOut(r, "OutputList", kept);
                         return r;
                     }});

    // Runs of three alike, as a ring.
    auto runs = [](Evaluation& s, std::size_t n) {
        // Adding 1 before dividing makes the first run two long: for n = 8 the values are 0, 0, 1,
        // 1, 1, 2, 2, 2, of which 0, 1, 2 are kept and five are counted.
        return Inputs{{P("ListInput", Integers(s, n, [](std::size_t i) { return static_cast<int>((i + 1) / 3); })),
                       P("Wrap", {s.Boolean(true)})}};
    };
    cases.push_back({"DeleteConsecutiveItems", "DeleteConsecutiveItems", Growth::Linear, runs,
                     [](Evaluation& run, const Inputs& in) { return DeleteConsecutive(run, "DeleteConsecutiveItems", in); }});
    cases.push_back({"DeleteConsecutiveItemsV1", "DeleteConsecutiveItemsV1", Growth::Linear, runs,
                     [](Evaluation& run, const Inputs& in) { return DeleteConsecutive(run, "DeleteConsecutiveItemsV1", in); }});
}

} // namespace ordwyn::bench
