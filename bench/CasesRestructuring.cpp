// Flattening, partitioning, demoting, transposing, restructuring,
// reversing, shifting, sorting, splitting, sub-lists, resizing, duplicating.
#include "Bench.h"

#include <algorithm>
#include <cmath>

namespace ordwyn::bench {

namespace {
// n items as ceil(n/10) lists of (up to) 10.
Values Tens(Evaluation& s, std::size_t n)
{
    Values rows;
    // Rows hold consecutive numbers and the last one takes the rest: n = 25 gives 0 to 9, 10 to 19
    // and 20 to 24.
    for (std::size_t i = 0; i < n; i += 10)
        rows.push_back(s.List(Integers(s, std::min<std::size_t>(10, n - i), [&](std::size_t j) { return int(i + j); })));
    return rows;
}

Identifier PortType(const char* node, const char* port)
{
    // Both lookups are dereferenced at once, so the node and the port must exist under these
    // names.
    return Korvel::Runtime::FindTemplate(UString(node))->GetInputPort(UString(port))->GetValueIdentifier();
}
} // namespace

// Baselines that make new lists or integers run inside WithFactory; those that just pass on
// existing items, such as FlattenList or ReverseList, fill a Result directly. Growth is linear for
// all cases but SortList.
void AddRestructuringCases(std::vector<Case>& cases)
{
    // Level 1 (the default) on lists of ten: every leaf.
    cases.push_back({"FlattenList", "FlattenList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) { return Inputs{{P("List", Tens(s, n))}}; },
                     [](Evaluation&, const Inputs& in) {
                         // The depth decides the result: every item is tested, leaves included.
                         Values rows = CopyIn(in, "List");
                         Values leaves;
                         ProxyList buffer;
                         bool flat = true, deeper = false;
                         for (const ObjectProxy* row : rows) {
                             if (!IsListProxy(row)) continue;
                             flat = false;
                             const ProxyList& items = ItemsOf(row, buffer);
                             // The |= has no short circuit, so IsListProxy still runs for the
                             // remaining leaves once `deeper` is true.
                             for (ObjectProxy* leaf : items) deeper |= IsListProxy(leaf);
                             leaves.insert(leaves.end(), items.begin(), items.end());
                         }
                         Result r;
                         // If no row is a list, or some row holds a list itself, the rows go out
                         // unchanged; otherwise the collected leaves do.
                         CopyOut(r, "List", flat || deeper ? rows : leaves); // deeper: not in these inputs
                         return r;
                     }});

    // Ten items a part: n/10 new lists.
    cases.push_back({"PartitionList", "PartitionList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         // The lower bound of 1 matters when n is below 10: with zero parts the
                         // baseline's length would be a division by zero.
                         return Inputs{{P("List", Numbered(s, n)), P("Size", {s.Integer(static_cast<int>(std::max<std::size_t>(1, n / 10)))})}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "PartitionList", [&](Make& make, Result& r) {
                             Values list = CopyIn(in, "List");
                             const int parts = IntegerOf(in["Size"].front());
                             const Identifier type = list.front()->GetIdentifier();
                             const std::size_t n = list.size();
                             // Rounded up so that the parts together cover the list: 25 items in 2
                             // parts have length 13, giving 13 and 12.
                             const auto length = static_cast<std::size_t>(std::ceil(double(n) / double(parts)));
                             ProxyList entry;
                             for (int i = 0; i < parts; ++i) {
                                 // Rounding up can exhaust the list before the last part. 201
                                 // items in 20 parts have length 11: part 18 starts at 198 and
                                 // takes 3, and part 19 would start at 209. Clamping both ends to
                                 // n makes that part empty instead of out of bounds.
                                 std::size_t begin = std::min(std::size_t(i) * length, n), end = std::min(begin + length, n);
                                 entry.push_back(make.List(type, list.data() + begin, list.data() + end));
                             }
                             // The parts are wrapped in one outer list with the same type
                             // identifier, so the output is a single item rather than one per
                             // part.
                             CopyOut(r, "Result", {make.List(type, std::move(entry))});
                         });
                     }});

    // Runs of 3 and 7, alternately.
    cases.push_back({"DemoteList", "DemoteList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Numbered(s, n)), P("Partition", {s.List({s.Integer(3), s.Integer(7)})})}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "DemoteList", [&](Make& make, Result& r) {
                             Values list = CopyIn(in, "List");
                             const Identifier type = list.front()->GetIdentifier();
                             ProxyList buffer;
                             const ProxyList& pattern = ItemsOf(in["Partition"].front(), buffer);
                             std::vector<std::size_t> lengths;
                             // The pattern needs at least one length, as its count is a divisor
                             // below, and a positive one among them, or the loop over the list
                             // would not advance.
                             for (const ObjectProxy* p : pattern) lengths.push_back(static_cast<std::size_t>(IntegerOf(p)));
                             Values runs;
                             std::size_t k = 0;
                             for (std::size_t at = 0; at < list.size(); ++k) {
                                 // The pattern repeats through k, and the last run is cut at the
                                 // end of the list: 25 items give runs of 3, 7, 3, 7, 3 and 2.
                                 std::size_t end = std::min(list.size(), at + lengths[k % lengths.size()]);
                                 runs.push_back(make.List(type, list.data() + at, list.data() + end));
                                 at = end;
                             }
                             CopyOut(r, "OutputList", runs);
                         });
                     }});

    // n/10 rows of ten: ten columns of n/10.
    cases.push_back({"TransposeList", "TransposeList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) { return Inputs{{P("List", Tens(s, n))}}; },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "TransposeList", [&](Make& make, Result& r) {
                             Values rows = CopyIn(in, "List");
                             std::size_t width = 0;
                             // The first pass finds the longest row, which must be known before
                             // the columns are set up. A row that is not a list ends the run with
                             // no output written.
                             for (const ObjectProxy* row : rows) {
                                 if (!IsListProxy(row)) return;
                                 width = std::max(width, static_cast<const CompositeObjectProxy*>(row)->Items().size());
                             }
                             std::vector<ProxyList> columns(width);
                             Identifier type;
                             bool typed = false;
                             ProxyList buffer;
                             for (const ObjectProxy* row : rows) {
                                 const ProxyList& cells = ItemsOf(row, buffer);
                                 // Skipping an empty row also protects the remainder below from a
                                 // division by zero.
                                 if (cells.empty()) continue;
                                 // The first row with cells gives its type to all columns. If no
                                 // row has cells, `typed` stays false and no column is made.
                                 if (!typed) type = row->GetIdentifier(), typed = true;
                                 // A short row starts over from its first cell. For n = 25 the
                                 // third row is 20 to 24, so column 7 gets 7, 17 and, from cell 7
                                 // % 5 = 2, the value 22.
                                 for (std::size_t j = 0; j < width; ++j) columns[j].push_back(cells[j % cells.size()]);
                             }
                             Values out;
                             if (typed)
                                 for (ProxyList& column : columns) out.push_back(make.List(type, std::move(column)));
                             CopyOut(r, "List", out);
                         });
                     }});

    // n items poured into n/10 (shared) specimen lists of ten leaves.
    cases.push_back({"RestructureList", "RestructureList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         ObjectProxy* shape = s.List(Integers(s, 10, [](std::size_t) { return 0; }));
                         // There are at least two specimens, even for a small n. Each offers ten
                         // places, so n = 25 fills two lists and the last five items are not
                         // placed.
                         Values specimen(std::max<std::size_t>(2, n / 10), shape);
                         return Inputs{{P("List", Numbered(s, n)), P("SpecimenList", specimen), P("Wrap", {s.Boolean(false)})}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "RestructureList", [&](Make& make, Result& r) {
                             Values flat = CopyIn(in, "List"), specimen = CopyIn(in, "SpecimenList");
                             // A list among the items ends the run with nothing written, since the
                             // pouring below handles a flat list.
                             for (const ObjectProxy* item : flat)
                                 if (IsListProxy(item)) return;
                             const Identifier type = flat.front()->GetIdentifier();
                             std::size_t p = 0;
                             Values out;
                             ProxyList buffer;
                             for (const ObjectProxy* shape : specimen) {
                                 if (!IsListProxy(shape)) continue;
                                 // Tested before a new list is started, so no empty lists follow
                                 // once the items have run out. With n = 5 the first specimen
                                 // takes all five and the second adds nothing.
                                 if (p >= flat.size()) break;
                                 ProxyList filled;
                                 for (const ObjectProxy* leaf : ItemsOf(shape, buffer)) {
                                     if (IsListProxy(leaf) || p >= flat.size()) break; // (no deeper specimen here)
                                     // p runs on across specimens, so each list continues where
                                     // the one before stopped. If the items end in the middle of a
                                     // shape, the partly filled list still goes out.
                                     filled.push_back(flat[p++]);
                                 }
                                 out.push_back(make.List(type, std::move(filled)));
                             }
                             CopyOut(r, "Restructuredlist", out);
                         });
                     }});

    cases.push_back({"ReverseList", "ReverseList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) { return Inputs{{P("List", Numbered(s, n))}}; },
                     [](Evaluation&, const Inputs& in) {
                         Values list = CopyIn(in, "List");
                         Values reversed(list.rbegin(), list.rend());
                         Result r;
                         CopyOut(r, "ReversedList", reversed);
                         return r;
                     }});

    // A third of the list comes round to the end.
    auto shiftInputs = [](Evaluation& s, std::size_t n) {
        return Inputs{{P("List", Numbered(s, n)), P("Shift", {s.Integer(static_cast<int>(n / 3))}), P("Wrap", {s.Boolean(true)})}};
    };
    auto shifted = [](Evaluation&, const Inputs& in) {
        Values list = CopyIn(in, "List");
        // The shift must lie between 0 and the list's length, as it is used as an iterator offset
        // without being reduced. For n = 10 it is 3, and the output is items 3 to 9 followed by 0
        // to 2. Wrap is not read: the baseline gives the order for a true Wrap.
        const std::size_t s = static_cast<std::size_t>(IntegerOf(in["Shift"].front()));
        Values out;
        out.reserve(list.size());
        out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(s), list.end());
        out.insert(out.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(s));
        Result r;
        CopyOut(r, "Result", out);
        return r;
    };
    cases.push_back({"ShiftList", "ShiftList", Growth::Linear, shiftInputs, shifted});
    cases.push_back({"ShiftListV1", "ShiftListV1", Growth::Linear, shiftInputs, shifted});

    // Random keys with repeats and a few nulls.
    cases.push_back({"SortList", "SortList", Growth::NLogN,
                     [](Evaluation& s, std::size_t n) {
                         auto engine = Engine(n);
                         std::uniform_int_distribution<int> pick(-static_cast<int>(n), static_cast<int>(n));
                         Values keys;
                         // Position 7 of each hundred gets a null key, so a list needs at least
                         // eight items to have one.
                         for (std::size_t i = 0; i < n; ++i)
                             keys.push_back(i % 100 == 7 ? s.Null(ObjectProxy::Kind::Integer) : s.Integer(pick(engine)));
                         return Inputs{{P("keysList", keys), P("values", Numbered(s, n))}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values keys = CopyIn(in, "keysList"), values = CopyIn(in, "values");
                         // Pairs compare by key first, then by position. A null key counts as 0,
                         // so nulls mix with zeros in input order: keys 5, null, -2, 0 come out as
                         // -2, null, 0, 5.
                         std::vector<std::pair<int, std::uint32_t>> order(keys.size());
                         for (std::size_t i = 0; i < keys.size(); ++i)
                             order[i] = {keys[i]->isNull ? 0 : IntegerOf(keys[i]), static_cast<std::uint32_t>(i)};
                         std::sort(order.begin(), order.end()); // the position breaks ties: stable
                         Values k, v;
                         k.reserve(keys.size());
                         v.reserve(keys.size());
                         for (auto [key, i] : order) {
                             // The original key goes out, not the number it was sorted by, so a
                             // null stays a null. The same index picks the value, so `values` must
                             // be at least as long as the keys.
                             k.push_back(keys[i]);
                             v.push_back(values[i]);
                         }
                         Result r;
                         CopyOut(r, "keysListOutput", k);
                         CopyOut(r, "valuesListOutput", v);
                         return r;
                     }});

    // One execution of each singular node on n items.
    cases.push_back({"SplitList", "SplitList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Numbered(s, n)), P("SplitIndex", {s.Integer(static_cast<int>(n / 3))})}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "SplitList", [&](Make&, Result& r) {
                             const ProxyList list = SingularListIn(in, "List");
                             const std::size_t k = static_cast<std::size_t>(IntegerOf(in["SplitIndex"].front()));
                             auto part = [&](std::size_t b, std::size_t e) {
                                 // An empty part has no item of its own to take the type from, so
                                 // the first item of the list serves instead; this also avoids
                                 // reading past the end when b equals the list's size. With n = 2
                                 // the split index is 0 and List1 is empty.
                                 ObjectProxy* owner = list[b < e ? b : 0];
                                 auto* l = Korvel::Rule::Factory::CreateCompositeObjectProxy(owner, owner->GetIdentifier());
                                 l->Set(ProxyList(list.begin() + std::ptrdiff_t(b), list.begin() + std::ptrdiff_t(e)));
                                 return l;
                             };
                             ObjectProxy* first = part(0, k);
                             // The item at the split index opens the second part: ten items split
                             // at 3 into 0 to 2 and 3 to 9.
                             ObjectProxy* second = part(k, list.size());
                             CopyOut(r, "List1", {first});
                             CopyOut(r, "List2", {second});
                         });
                     }});

    // The last index past the end: the list and a half, with its n·1.5 new positions.
    cases.push_back({"SubList", "SubList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Numbered(s, n)), P("IndexList", {s.Integer(static_cast<int>(n + n / 2))})}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "SubList", [&](Make& make, Result& r) {
                             const ProxyList list = SingularListIn(in, "List");
                             // The last index is inclusive: n = 10 gives 15 and therefore 16
                             // items, taken from positions 0 to 9 and then 0 to 5.
                             const std::size_t last = static_cast<std::size_t>(IntegerOf(in["IndexList"].front()));
                             static const Identifier integer = Korvel::Rule::IntegerObjectProxyTemplate::GetIdentifier();
                             ProxyList items, positions;
                             items.reserve(last + 1);
                             positions.reserve(last + 1);
                             for (std::size_t i = 0, j = 0; i <= last; ++i) {
                                 items.push_back(list[j]);
                                 // Records j, the place within the list, rather than the running
                                 // i, so the positions start again at 0 after each round.
                                 positions.push_back(make.Integer(static_cast<int>(j)));
                                 if (++j == list.size()) j = 0;
                             }
                             auto* sub = Korvel::Rule::Factory::CreateCompositeObjectProxy(list.front(), list.front()->GetIdentifier());
                             auto* idx = Korvel::Rule::Factory::CreateCompositeObjectProxy(list.front(), integer);
                             sub->Set(std::move(items));
                             idx->Set(std::move(positions));
                             CopyOut(r, "SubLists", {sub});
                             CopyOut(r, "Indices", {idx});
                         });
                     }});

    cases.push_back({"ResizeList", "ResizeList", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Numbered(s, n)), P("NewSize", {s.Integer(static_cast<int>(n + n / 2))})}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "ResizeList", [&](Make& make, Result& r) {
                             // The new list's type comes from the node's input port, not from an
                             // item as in SubList. Being static, it is looked up on the first run
                             // and reused.
                             static const Identifier type = PortType("ResizeList", "List");
                             const ProxyList list = SingularListIn(in, "List");
                             const std::size_t size = static_cast<std::size_t>(IntegerOf(in["NewSize"].front()));
                             ProxyList items;
                             items.reserve(size);
                             while (items.size() < size) { // whole rounds of the list, then a part of one
                                 // The list must not be empty, or `take` would be 0 and the loop
                                 // would not end. For ten items and a size of 15 the rounds take
                                 // 10 and then 5.
                                 const std::size_t take = std::min(list.size(), size - items.size());
                                 items.insert(items.end(), list.begin(), list.begin() + std::ptrdiff_t(take));
                             }
                             CopyOut(r, "List", {make.List(type, std::move(items))});
                         });
                     }});

    // Each item twice in place.
    cases.push_back({"DuplicateData", "DuplicateData", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("Data", Numbered(s, n)), P("Number", {s.Integer(2)}), P("Order", {s.Boolean(false)})}};
                     },
                     [](Evaluation&, const Inputs& in) {
                         Values data = CopyIn(in, "Data");
                         const int times = IntegerOf(in["Number"].front());
                         Values out;
                         out.reserve(data.size() * static_cast<std::size_t>(times));
                         // Items a, b become a, a, b, b, with the same pointer repeated rather
                         // than the item copied. Order is not read, so this matches the false
                         // setting in the inputs, and Number must not be negative because it is
                         // converted to an unsigned count.
                         for (ObjectProxy* item : data) out.insert(out.end(), static_cast<std::size_t>(times), item);
                         Result r;
                         CopyOut(r, "Output", out);
                         return r;
                     }});
}

} // namespace ordwyn::bench
