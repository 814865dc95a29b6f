// Merging, merging at a level, pattern merges, weaving, set operations.
#include "Bench.h"

#include <algorithm>

namespace ordwyn::bench {

namespace {
// Registers the cases that join several lists or pick items from them: each pairs a builder for n
// items with a bare loop that gives the result to measure against. Builders and baselines used by
// two cases stand as functions or lambdas of their own. Baselines that make new proxies (joined
// lists or nulls) run inside WithFactory; the others only pass on pointers to the input's proxies
// and fill a Result directly. Data goes through CopyIn once for each port a baseline reads, then
// through the loop, then through CopyOut.
Identifier PortType(const char* node, const char* port)
{
    return Korvel::Runtime::FindTemplate(UString(node))->GetInputPort(UString(port))->GetValueIdentifier();
}

Result Concatenated(const Inputs& in)
{
    Values out = CopyIn(in, "List1");
    for (const char* port : {"List2", "List2 b"}) {
        Values more = CopyIn(in, port);
        out.insert(out.end(), more.begin(), more.end());
    }
    Result r;
    CopyOut(r, "MergedList", out);
    return r;
}

// ceil(n/100) lists, each of ten lists of ten integers.
Values Hundreds(Evaluation& s, std::size_t n)
{
    Values top;
    int next = 0;
    // i steps by a hundred leaves, so n is rounded up to a whole hundred: n = 250 gives three top
    // lists and 300 integers. The lambda holds next by reference and ignores its own index, so the
    // leaves count on from 0 across all lists.
    for (std::size_t i = 0; i < n; i += 100) {
        Values middle;
        for (int j = 0; j < 10; ++j) middle.push_back(s.List(Integers(s, 10, [&](std::size_t) { return next++; })));
        top.push_back(s.List(middle));
    }
    return top;
}

// Joins the innermost lists under each top item into one new list, so three top lists with 300
// leaves become three lists of 100. The node name only chooses the execution to run in.
Result MergedAtLevel1(Evaluation& run, const char* node, const Inputs& in)
{
    return WithFactory(run, node, [&](Make& make, Result& r) {
        static const Identifier type = PortType("MergeAtLevel", "List");
        Values top = CopyIn(in, "List");
        Values merged;
        // Two buffers are needed: the loop over middle is still running while inner is refilled
        // for each of its lists.
        ProxyList middle, inner;
        // The height decides the result: every item is tested, leaves included.
        bool deeper = false;
        for (const ObjectProxy* m : top) {
            // A leaf this high up ends the body before CopyOut, so the result has no List output
            // at all, unlike the empty one that deeper leads to.
            if (!IsListProxy(m)) return;
            ProxyList joined;
            for (const ObjectProxy* list : ItemsOf(m, middle)) {
                if (!IsListProxy(list)) return;
                const ProxyList& items = ItemsOf(list, inner);
                for (const ObjectProxy* leaf : items) deeper |= IsListProxy(leaf);
                joined.insert(joined.end(), items.begin(), items.end());
            }
            merged.push_back(make.List(type, std::move(joined)));
        }
        if (deeper) merged.clear(); // not in these inputs
        CopyOut(r, "List", merged);
    });
}

// Lists 0, 1 and 2 (the last an added port of List1's family), visited in turn.
Inputs WeaveInputs(Evaluation& s, std::size_t n)
{
    return Inputs{{P("List0", Numbered(s, n / 2 + 1)), P("List1", Numbered(s, n / 4 + 1, 1 << 20)),
                   P("List1 b", Numbered(s, n / 4 + 1, 1 << 21)), P("Pattern", {})}};
}

// Takes one item from each list in turn and stops for good when the list whose turn it is has run
// out. For n = 100 the lists hold 51, 26 and 26 items: 26 full rounds give 78, List0 gives one
// more, and List1 then ends it at 79.
Result Woven(const Inputs& in)
{
    std::vector<Values> lists{CopyIn(in, "List0")};
    for (const char* port : {"List1", "List1 b"}) {
        Values l = CopyIn(in, port);
        // An empty added list is left out of the round, as it would otherwise stop the weave at
        // its first turn. List0 stays in even when empty, and the result is then empty.
        if (!l.empty()) lists.push_back(std::move(l));
    }
    Values out;
    std::vector<std::size_t> next(lists.size());
    if (!lists[0].empty())
        for (std::size_t j = 0;; j = j + 1 == lists.size() ? 0 : j + 1) {
            if (next[j] == lists[j].size()) break;
            out.push_back(lists[j][next[j]++]);
        }
    Result r;
    CopyOut(r, "List", out);
    return r;
}

} // namespace

void AddCombiningCases(std::vector<Case>& cases)
{
    auto mergeInputs = [](Evaluation& s, std::size_t n) {
        return Inputs{{P("List1", Numbered(s, n / 2)), P("List2", Numbered(s, n / 4)), P("List2 b", Numbered(s, n - n / 2 - n / 4))}};
    };
    cases.push_back({"Merge", "Merge", Growth::Linear, mergeInputs, [](Evaluation&, const Inputs& in) { return Concatenated(in); }});
    cases.push_back({"MergeV1", "MergeV1", Growth::Linear, mergeInputs, [](Evaluation&, const Inputs& in) { return Concatenated(in); }});

    // Level 1 on lists of ten lists of ten: n/100 new lists of 100.
    auto levelInputs = [](Evaluation& s, std::size_t n) { return Inputs{{P("List", Hundreds(s, n)), P("Level", {s.Integer(1)})}}; };
    cases.push_back({"MergeAtLevel", "MergeAtLevel", Growth::Linear, levelInputs,
                     [](Evaluation& run, const Inputs& in) { return MergedAtLevel1(run, "MergeAtLevel", in); }});
    cases.push_back({"MergeAtLevelV1", "MergeAtLevelV1", Growth::Linear, levelInputs,
                     [](Evaluation& run, const Inputs& in) { return MergedAtLevel1(run, "MergeAtLevelV1", in); }});

    // n random indices, about one in twenty out of range (a null for it), and one null.
    cases.push_back({"MergePattern", "MergePattern", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         auto engine = Engine(n);
                         // Both bounds are inclusive. For n = 1000 the range is -26 to 1025, with
                         // 26 values below 0 and 26 past the last item.
                         std::uniform_int_distribution<int> pick(-static_cast<int>(n / 40) - 1, static_cast<int>(n + n / 40));
                         Values pattern = Integers(s, n, [&](std::size_t) { return pick(engine); });
                         pattern[n / 2] = s.Null(ObjectProxy::Kind::Integer);
                         return Inputs{{P("List", Numbered(s, n)), P("Pattern", pattern)}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "MergePattern", [&](Make&, Result& r) {
                             Values pattern = CopyIn(in, "Pattern"), list = CopyIn(in, "List");
                             Values out;
                             out.reserve(pattern.size());
                             for (const ObjectProxy* p : pattern) {
                                 // IntegerOf reads a null as 0, which would pick the first item;
                                 // -1 sends it to the out-of-range branch instead.
                                 const int i = p->isNull ? -1 : IntegerOf(p);
                                 if (i >= 0 && static_cast<std::size_t>(i) < list.size()) out.push_back(list[static_cast<std::size_t>(i)]);
                                 else out.push_back(ObjectProxyUtility::GetNull(list.front()));
                             }
                             CopyOut(r, "ResultingList", out);
                         });
                     }});

    // Two added list ports, n and n/2 items; pattern 1, 2, 2.
    cases.push_back({"MergePatternV1", "MergePatternV1", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("Pattern", {s.Integer(1), s.Integer(2), s.Integer(2)}), P("A", Numbered(s, n)),
                                        P("B", Numbered(s, n / 2 + 1, 1 << 20))}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values pattern = CopyIn(in, "Pattern");
                         std::vector<Values> lists{CopyIn(in, "A"), CopyIn(in, "B")};
                         std::vector<std::size_t> chosen;
                         // Pattern entries count the lists from 1, so 1, 2, 2 becomes 0, 1, 1.
                         // Each entry must be 1 or 2.
                         for (const ObjectProxy* p : pattern) chosen.push_back(static_cast<std::size_t>(IntegerOf(p) - 1));
                         const std::size_t positions = std::max(lists[0].size(), lists[1].size());
                         Values out;
                         out.reserve(positions);
                         for (std::size_t i = 0, c = 0; i < positions; ++i) {
                             const Values& list = lists[chosen[c]];
                             if (++c == chosen.size()) c = 0;
                             // The position moves on in both lists together, whichever is chosen,
                             // and a shorter list starts over. With n = 10, B has 6 items, so
                             // position 7 takes B's item 7 % 6 = 1. A chosen list must have at
                             // least one item for the remainder to exist.
                             out.push_back(list[i % list.size()]);
                         }
                         Result r;
                         CopyOut(r, "ResultingList", out);
                         return r;
                     }});

    cases.push_back({"MethodMerge", "MethodMerge", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List0", Numbered(s, n)), P("List1", Numbered(s, n / 2 + 1, 1 << 20)),
                                        P("Pattern", {s.Boolean(true), s.Boolean(false), s.Null(ObjectProxy::Kind::Boolean)})}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values a = CopyIn(in, "List0"), b = CopyIn(in, "List1"), p = CopyIn(in, "Pattern");
                         const std::size_t steps = std::max(a.size(), b.size());
                         Values out;
                         out.reserve(steps);
                         std::size_t ia = 0, ib = 0, ip = 0;
                         for (std::size_t k = 0; k < steps; ++k) {
                             // The three cursors wrap separately, just before they are read, and
                             // all move on at every step, so the item not taken is passed over.
                             // For n = 4 the output is List1's first item, 1 and 2 from List0,
                             // then List1's first again, as its three items have run out.
                             if (ia == a.size()) ia = 0;
                             if (ib == b.size()) ib = 0;
                             if (ip == p.size()) ip = 0;
                             const bool useB = !p[ip]->isNull && BooleanOf(p[ip]);
                             // An empty List0 hands its turns to List1, but a turn for an empty
                             // List1 adds nothing, so the output can be shorter than steps.
                             if (!useB && !a.empty()) out.push_back(a[ia]);
                             else if (!b.empty()) out.push_back(b[ib]);
                             ++ia, ++ib, ++ip;
                         }
                         Result r;
                         CopyOut(r, "MergedList", out);
                         return r;
                     }});

    cases.push_back({"Weave", "Weave", Growth::Linear, WeaveInputs, [](Evaluation&, const Inputs& in) { return Woven(in); }});
    cases.push_back({"WeaveV1", "WeaveV1", Growth::Linear, WeaveInputs, [](Evaluation&, const Inputs& in) { return Woven(in); }});

    // Two sought values among the children of n/10 lists of ten.
    cases.push_back({"ExtractSublistWithItem", "ExtractSublistWithItem", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         Values rows;
                         for (std::size_t i = 0; i < n; i += 10)
                             rows.push_back(s.List(Integers(s, std::min<std::size_t>(10, n - i), [&](std::size_t j) {
                                 // Row k holds ten values from k on, modulo 37: row 33 has 33 to
                                 // 36 and then 0 to 5. In each cycle of 37 rows, 5 is in rows 0 to
                                 // 5 and 33 to 36, and 36 is in rows 27 to 36.
                                 return static_cast<int>((i / 10 + j) % 37);
                             })));
                         rows.push_back(s.Integer(3)); // not a list: skipped
                         return Inputs{{P("List", rows), P("Item", {s.Integer(5), s.Integer(36)})}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values list = CopyIn(in, "List"), sought = CopyIn(in, "Item");
                         Values out;
                         ProxyList buffer;
                         // The sought values form the outer loop, so hits come out grouped by
                         // value, and a row that holds both (33 to 36) comes out twice.
                         for (const ObjectProxy* s : sought)
                             for (ObjectProxy* e : list) {
                                 if (!IsListProxy(e)) continue;
                                 for (const ObjectProxy* child : ItemsOf(e, buffer))
                                     if (s->IsEqual(child)) {
                                         out.push_back(e);
                                         break;
                                     }
                             }
                         Result r;
                         CopyOut(r, "oList", out);
                         return r;
                     }});
}

} // namespace ordwyn::bench
