// ReplaceItems: puts the `Item` proxies into `List` at the zero-based
// positions of `Indices`, one item per non-null index, starting again at the
// first item when there are more indices than items; a later index at the
// same position wins. `Wrap` (its first proxy) folds indices beyond the end
// back into the list; without it they are an error, and a negative index is
// always one. Empty `List`, `Indices` or `Item`: `List` passes through
// unchanged, no message. More items than indices (nulls counted): an error on
// `Item`. After any error there is no output, not even the replacements made
// before the offending index.
#include "ListManagement_ReplaceItemsNodeLogic.h"

#include <cstddef>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kNegativeIndex{"NegativeIndexError", "Invalid index value provided. Provide positive index value",
                                     "ListManagement->Node->ReplaceItems"};
constexpr MessageText kIndexBeyondList{"IndexError", "Invalid index value provided. Consider using 'Wrap' option.",
                                       "ListManagement->Node->ReplaceItems"};
} // namespace

bool ReplaceAtIndices(PortInput indices, PortInput list, PortInput item, PortInput wrap, PortInput& result,
                      NodeExecutionHelper* helper)
{
    // Both revisions report index errors on this template's port, from this file.
    using T = ReplaceItemsNodeTemplate;
    const std::size_t length = list.second.size();
    const std::size_t items = item.second.size();
    // Every position first, then the writes: on long lists the result then
    // stays in the cache while it is written at random places, rather than
    // being pushed out by the stream of index proxies. An error leaves no
    // output either way.
    IntegerList positions;
    positions.reserve(indices.second.size());
    for (const ObjectProxy* index : indices.second) {
        if (index->isNull) continue;
        const int position = IntegerValue(index);
        if (position < 0) {
            ReportPortError(helper, T::GetIndicesInputName(), __FILE__, kNegativeIndex);
            return false;
        }
        // Only the first proxy of `Wrap` counts, null or not; none means false.
        const ObjectProxy* wrapFlag = FirstProxy(wrap);
        const bool wrapped = wrapFlag && BooleanValue(wrapFlag);
        std::size_t at = static_cast<std::size_t>(position);
        if (wrapped) {
            at %= length;
        } else if (at >= length) {
            ReportPortError(helper, T::GetIndicesInputName(), __FILE__, kIndexBeyondList);
            return false;
        }
        positions.push_back(static_cast<int>(at)); // at <= position: an int
    }
    result.second = std::move(list.second);
    ProxyList& target = result.second;
    // The next replacement item; kept below `items` instead of growing a
    // counter, so that no count of indices can make it overflow.
    std::size_t next = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        // Ask for a place a little ahead: the writes land at random places.
        if (k + kPrefetchDistance < positions.size())
            __builtin_prefetch(target.data() + positions[k + kPrefetchDistance], 1);
        target[static_cast<std::size_t>(positions[k])] = item.second[next];
        if (++next == items) next = 0;
    }
    return true;
}

class ReplaceItemsNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        ExecuteReplaceItems<ReplaceItemsNodeTemplate>(helper, __FILE__);
    }

    ~ReplaceItemsNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ReplaceItemsNodeLogic)

} // namespace Korvel::ListManagement
