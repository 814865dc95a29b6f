// IntersectList: the items of `list1`, in order, that find a partner in
// `list2`: the first `list2` item not yet taken that is similar (the host's
// similarity) to it. Each `list2` item partners at most one `list1` item, so
// repeats come out as often as both lists hold them. Nested lists are
// compared whole. Either list empty: an empty `intersection`, still added.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {

ProxyList Intersect(const ProxyList& kept, const ProxyList& partners)
{
    ProxyList result;
    if (kept.empty() || partners.empty()) return result;
    // The partners not yet taken, in the index in list order: a taken
    // one is removed, so the earliest untaken similar one is the first
    // candidate that passes the test.
    SimilarityIndex untaken(partners.size());
    AddAll(untaken, partners);
    std::size_t left = partners.size();
    ForEachProbe(untaken, kept, [&](ObjectProxy* x) {
        const std::size_t y = FirstSimilar(untaken, x);
        if (y == kNoMatch) return true;
        result.push_back(x);
        untaken.Remove(static_cast<SimilarityIndex::Id>(y));
        return --left != 0; // until every partner is taken
    });
    return result;
}

} // namespace

class IntersectListNodeLogic final : public ListNode {
    using T = IntersectListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list1 = ReadInput(helper, T::Getlist1InputName());
        const PortInput list2 = ReadInput(helper, T::Getlist2InputName());
        AddOutput(helper, T::GetintersectionOutputName(), Intersect(list1.second, list2.second));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(IntersectListNodeLogic)

} // namespace Korvel::ListManagement
