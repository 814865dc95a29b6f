// Replacing items by index, members by a find/replace table, and nulls.
#include "Bench.h"

namespace ordwyn::bench {

namespace {
// n/2 random positions within the list, three replacement items.
Inputs ReplaceInputs(Evaluation& s, std::size_t n)
{
    auto engine = Engine(n);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(n) - 1);
    // The extra 3 makes sure that position 1 exists for the null set below, even when n is 1. n
    // must be at least 1 for the range of positions to be valid.
    Values indices = Integers(s, n / 2 + 3, [&](std::size_t) { return pick(engine); });
    indices[1] = s.Null(ObjectProxy::Kind::Integer);
    return Inputs{{P("List", Numbered(s, n)), P("Item", Numbered(s, 3, -3)), P("Indices", indices), P("Wrap", {s.Boolean(false)})}};
}

Result Replaced(const Inputs& in)
{
    Values list = CopyIn(in, "List"), items = CopyIn(in, "Item"), indices = CopyIn(in, "Indices");
    std::size_t k = 0;
    for (const ObjectProxy* p : indices) {
        // A null index is skipped without using up a replacement. For indices 4, null, 9, 4 and
        // replacements a, b, c, position 4 gets a, 9 gets b, and then 4 gets c: a later index
        // overwrites an earlier one.
        if (p->isNull) continue;
        list[static_cast<std::size_t>(IntegerOf(p))] = items[k];
        if (++k == items.size()) k = 0;
    }
    Result r;
    CopyOut(r, "Result", list);
    return r;
}
} // namespace

void AddReplacementCases(std::vector<Case>& cases)
{
    // Both versions of the node take the same inputs and the same baseline, so a change to
    // Replaced affects both cases.
    cases.push_back({"ReplaceItems", "ReplaceItems", Growth::Linear, ReplaceInputs,
                     [](Evaluation&, const Inputs& in) { return Replaced(in); }});
    cases.push_back({"ReplaceItemsV1", "ReplaceItemsV1", Growth::Linear, ReplaceInputs,
                     [](Evaluation&, const Inputs& in) { return Replaced(in); }});

    // Every fourth item a null, three replacements in turn.
    cases.push_back({"ReplaceNulls", "ReplaceNulls", Growth::Linear,
                     [](Evaluation& s, std::size_t n) {
                         return Inputs{{P("Items", WithNulls(s, n)), P("Replacements", Numbered(s, 3, -3))}};
                     },
                     [](Evaluation& run, const Inputs& in) {
                         return WithFactory(run, "ReplaceNulls", [&](Make& make, Result& r) {
                             Values items = CopyIn(in, "Items"), replacements = CopyIn(in, "Replacements");
                             Values out;
                             out.reserve(items.size());
                             int count = 0;
                             std::size_t k = 0;
                             for (ObjectProxy* item : items) {
                                 if (ObjectProxyUtility::IsNull(item)) {
                                     ++count;
                                     out.push_back(replacements[k]);
                                     // k moves on for nulls only, so with three replacements the
                                     // fourth null gets the first one again, however many ordinary
                                     // items lie between. There must be at least one replacement
                                     // once a null occurs.
                                     if (++k == replacements.size()) k = 0;
                                 } else {
                                     out.push_back(item);
                                 }
                             }
                             CopyOut(r, "Item", out);
                             CopyOut(r, "Count", {make.Integer(count)});
                         });
                     }});
}

} // namespace ordwyn::bench
