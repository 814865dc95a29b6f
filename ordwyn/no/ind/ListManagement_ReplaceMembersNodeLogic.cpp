// ReplaceMembers: maps `Set` through a find/replace table given as two
// parallel lists: each item similar to a member of `Find` becomes the
// `Replace` proxy at that member's position, the first similar member
// deciding; other items pass through. The result has the length of `Set`.
// Any of the three lists empty: `Set` passes through unchanged, no message,
// whatever the other lengths. `Find` and `Replace` of different lengths
// (nulls counted): a node error and no output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kTableMismatch{"ReplaceMembersNodeLogic_1",
                                     "List size of items to replace does not match with list of items to replace with.",
                                     "ReplaceMembersNodeLogic"};
} // namespace

class ReplaceMembersNodeLogic final : public ListNode {
    using T = ReplaceMembersNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput set = ReadInput(helper, T::GetSetInputName());
        const PortInput find = ReadInput(helper, T::GetFindInputName());
        const PortInput replace = ReadInput(helper, T::GetReplaceInputName());
        if (set.second.empty() || find.second.empty() || replace.second.empty()) {
            AddOutput(helper, T::GetResultOutputName(), std::move(set.second));
            return;
        }
        if (find.second.size() != replace.second.size()) {
            ReportError(helper, __FILE__, kTableMismatch);
            return;
        }
        // The index yields the table's members that may be similar to an
        // item in table order, so the first that passes the host's test is
        // the first similar member.
        SimilarityIndex table(find.second.size());
        AddAll(table, find.second);
        ProxyList result;
        result.reserve(set.second.size());
        ForEachProbe(table, set.second, [&](ObjectProxy* item) {
            const std::size_t j = FirstSimilar(table, item);
            result.push_back(j == kNoMatch ? item : replace.second[j]);
        });
        AddOutput(helper, T::GetResultOutputName(), std::move(result));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ReplaceMembersNodeLogic)

} // namespace Korvel::ListManagement
