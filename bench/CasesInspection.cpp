// Length, emptiness, sub-list count, null and similarity tests, item access
// and finding members.
#include "Bench.h"

namespace ordwyn::bench {

namespace LM = Korvel::ListManagement;

// Registers the cases that test or count items and those that fetch items by position. Baselines
// that answer with a new number, flag or text run inside WithFactory, where proxies can be made;
// the item lookups hand on the input's own proxies and do without it. The ListItem cases draw on
// two lambdas, positions and listItem, and a flag tells listItem whether to work as the list node
// or as the singular one. Where a node runs once per value or position, the baseline also pays for
// a CombinationOut for each result.
void AddInspectionCases(std::vector<Case>& cases)
{
    // Every third item a (shared) nested list.
    cases.push_back({"CountSubLists", "CountSubLists", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         // One proxy stands at positions 0, 3, 6 and so on, and each place counts:
                         // seven items give a count of 3.
                         ObjectProxy* sub = s.List({s.Integer(1), s.Integer(2)});
                         Values items;
                         for (std::size_t i = 0; i < n; ++i) items.push_back(i % 3 == 0 ? sub : s.Integer(int(i)));
                         return Inputs{{P("List", items)}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "CountSubLists", [&](Make& make, Result& r) {
                             Values list = CopyIn(in, "List");
                             // No Count is put out for an empty list, rather than a 0.
                             if (list.empty()) return;
                             int count = 0;
                             for (const ObjectProxy* item : list) count += IsListProxy(item);
                             CopyOut(r, "Count", {make.Integer(count)});
                         });
                     }});

    cases.push_back({"ListEmpty", "ListEmpty", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Numbered(s, n))}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "ListEmpty", [&](Make& make, Result& r) {
                             Values list = CopyIn(in, "List");
                             // The copy above stays although only emptiness is asked for: it
                             // stands for the host's GetInput, and it is what makes this baseline
                             // grow with n.
                             CopyOut(r, "Result", {make.Boolean(list.empty())});
                         });
                     }});

    cases.push_back({"ListLength", "ListLength", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Numbered(s, n))}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "ListLength", [&](Make& make, Result& r) {
                             Values list = CopyIn(in, "List");
                             // The cast means the list's length must stay within the range of int.
                             CopyOut(r, "Length", {make.Integer(static_cast<int>(list.size()))});
                         });
                     }});

    // One execution per value: every fourth a null, every seventh not valid.
    cases.push_back({"NullItem", "NullItem", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         Values items;
                         for (std::size_t i = 0; i < n; ++i) {
                             ObjectProxy* v = i % 4 == 1 ? s.Null(ObjectProxy::Kind::Integer) : s.Integer(int(i));
                             // An item can be both: 17 is the first, as 17 % 4 = 1 and 17 % 7 = 3,
                             // and the pair comes back every 28 items.
                             if (i % 7 == 3) v->MarkInvalid();
                             items.push_back(v);
                         }
                         return Inputs{{P("Item", items)}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "NullItem", [&](Make& make, Result& r) {
                             using Korvel::Rule::BooleanObjectProxy;
                             using Korvel::Rule::StringObjectProxy;
                             const UString valid("Valid Object"), null("Null Object"), invalid("Invalid Object");
                             // CombinationOut takes pointers to the port names, so they are made
                             // once, outside the loop, and outlive each call.
                             const UString nullPort("NullFlags"), invalidPort("InvalidFlags"), textPort("Description");
                             Values items = CopyIn(in, "Item");
                             Values nulls, invalids, texts;
                             nulls.reserve(items.size());
                             invalids.reserve(items.size());
                             texts.reserve(items.size());
                             const unsigned tag = make.Helper()->GetTag();
                             for (const ObjectProxy* v : items) {
                                 bool isNull = ObjectProxyUtility::IsNull(v), bad = !ObjectProxyUtility::IsValid(v);
                                 nulls.push_back(BooleanObjectProxy::CreateObjectProxy(tag, isNull));
                                 invalids.push_back(BooleanObjectProxy::CreateObjectProxy(tag, bad));
                                 // Null is tested before invalid, so an item that is both is
                                 // described as null while both of its flags are set.
                                 texts.push_back(
                                     StringObjectProxy::CreateObjectProxy(tag, isNull ? null : bad ? invalid : valid));
                                 // One handover per item, since the node runs once per value; the
                                 // full lists are still copied out after the loop.
                                 CombinationOut({{&nullPort, nulls.back()}, {&invalidPort, invalids.back()},
                                                 {&textPort, texts.back()}});
                             }
                             if (items.empty()) return;
                             CopyOut(r, "NullFlags", nulls);
                             CopyOut(r, "InvalidFlags", invalids);
                             CopyOut(r, "Description", texts);
                         });
                     }});

    // All alike: every item is compared with the first.
    cases.push_back({"ListItemsSimilar", "ListItemsSimilar", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("List", Integers(s, n, [](std::size_t) { return 5; }))}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "ListItemsSimilar", [&](Make& make, Result& r) {
                             const ProxyList list = SingularListIn(in, "List");
                             if (list.empty()) return;
                             bool similar = true;
                             // The loop stops at the first item that differs. These inputs hold
                             // only 5s, so it runs to the end, n - 1 comparisons. A single item
                             // counts as similar without any comparison.
                             for (std::size_t i = 1; i < list.size() && similar; ++i)
                                 similar = ObjectProxyUtility::IsSimilar(list.front(), list[i]);
                             CopyOut(r, "Result", {make.Boolean(similar)});
                         });
                     }});

    // n positions into n items, some past the end (wrapped).
    auto positions = [](Evaluation& s, std::size_t n) {
        auto engine = Engine(n);
        // Both ends count: for n = 100 the positions run from 0 to 125, and the 26 from 100 on
        // wrap to 0 to 25.
        std::uniform_int_distribution<int> pick(0, static_cast<int>(n + n / 4));
        return Integers(s, n, [&](std::size_t) { return pick(engine); });
    };
    auto listItem = [](const Inputs& in, bool singular) {
        Values plain;
        ProxyList hosted;
        if (singular) hosted = SingularListIn(in, "list");
        else plain = CopyIn(in, "list");
        // Points into whichever of the two buffers was filled, so neither may change size before
        // the loop ends.
        ObjectProxy* const* list = singular ? hosted.data() : plain.data();
        Values index = CopyIn(in, "Index");
        Values picked;
        picked.reserve(index.size());
        const int n = static_cast<int>(singular ? hosted.size() : plain.size());
        static const UString port("OutputItem");
        for (const ObjectProxy* p : index) {
            int i = IntegerOf(p);
            // The remainder needs a list with at least one item. A null index reads as 0 and picks
            // the first item.
            if (i >= n) i %= n;
            // Negative indices do not wrap but are passed over, so picked can be shorter than
            // index.
            if (i < 0) continue;
            picked.push_back(list[static_cast<std::size_t>(i)]);
            if (singular) CombinationOut({{&port, picked.back()}}); // one combination per position
        }
        return picked;
    };
    // The lambdas are captured by value because the case outlives this function; a reference would
    // dangle once it returned.
    cases.push_back({"ListItem", "ListItem", Growth::Linear,
                     [positions](Evaluation& s, std::size_t n) {
                         return Inputs{{P("list", Numbered(s, n)),
                                        P("Index", positions(s, n))}};
                     },
                     [listItem](Evaluation&, const Inputs& in) {
                         Result r;
                         CopyOut(r, "OutputItem", listItem(in, false));
                         return r;
                     }});

    // The singular form, one execution: one position into n items.
    cases.push_back({"ListItemV1", "ListItemV1", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         // n / 2 is a valid position for every n from 1 up, so nothing wraps here.
                         return Inputs{{P("list", Numbered(s, n)),
                                        P("Index", {s.Integer(static_cast<int>(n / 2))})}};
                     },
                     [listItem](Evaluation&, const Inputs& in) {
                         Result r;
                         CopyOut(r, "OutputItem", listItem(in, true));
                         return r;
                     }});

    // The singular form with n positions: one execution per position, each
    // handed the whole list.
    cases.push_back({"ListItemV1 n positions", "ListItemV1", Growth::Linear,
                     [positions](Evaluation& s, std::size_t n) {
                         return Inputs{{P("list", Numbered(s, n)),
                                        P("Index", positions(s, n))}};
                     },
                     [listItem](Evaluation&, const Inputs& in) {
                         Result r;
                         // The list is read once for all positions, so the baseline does not
                         // repeat the handover of the list that goes with each execution.
                         CopyOut(r, "OutputItem", listItem(in, true));
                         return r;
                     }});
}

} // namespace ordwyn::bench
