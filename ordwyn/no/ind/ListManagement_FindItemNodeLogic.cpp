// FindItem: for each `Member` value, in order, every zero-based position of
// `List` holding a similar item (the member on the left of the test): one
// new list of new integers per member on `Index` (empty when nothing
// matches) and one new integer, the number of matches, on `Result`. Only
// the top level of `List` is searched; a nested list is compared whole.
// An empty `List` or `Member`: no output at all.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class FindItemNodeLogic final : public ListNode {
    using T = FindItemNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput members = ReadInput(helper, T::GetMemberInputName());
        if (list.second.empty() || members.second.empty()) return;

        const Identifier positionsType = T::GetListInputIdentifier();
        ProxyList positionLists, counts;
        positionLists.reserve(members.second.size());
        counts.reserve(members.second.size());
        // The index yields the possibly similar items in list order; the
        // host's test decides each.
        SimilarityIndex index(list.second.size());
        AddAll(index, list.second);
        ForEachProbe(index, members.second, [&](const ObjectProxy* member) {
            CompositeObjectProxy* positions = Rule::Factory::CreateCompositeObjectProxy(helper, positionsType);
            int matches = 0;
            SimilarityIndex::Candidates candidates = index.Find(member);
            for (SimilarityIndex::Id i; candidates.Next(i);) {
                if (!ObjectProxyUtility::IsSimilar(member, index.Value(i))) continue;
                positions->Append(NewInteger(helper, static_cast<int>(i)));
                ++matches;
            }
            positionLists.push_back(positions);
            counts.push_back(NewInteger(helper, matches));
        });
        AddOutput(helper, T::GetIndexOutputName(), std::move(positionLists));
        AddOutput(helper, T::GetResultOutputName(), std::move(counts));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(FindItemNodeLogic)

} // namespace Korvel::ListManagement
