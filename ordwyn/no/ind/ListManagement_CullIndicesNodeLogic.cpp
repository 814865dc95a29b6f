// CullIndices: drops the items of `List` at the zero-based positions listed
// on `Indices` and passes the others on, in order, on `CulledList`.
// Empty list: an empty output, and `Indices` is not read at all. Null index
// proxies are dropped first; when none remains, an error on `Indices` and no
// output. Negative or too large indices match nothing (no wrap-around); a
// repeated index removes its item once; the order of the indices is free.
#include "Toolkit.h"

#include <algorithm>
#include <vector>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kIndicesEmpty{"List Management::CullIndices::IndicesError", "The Indices List can not be empty!",
                                    "Quarrow Node -> CullIndices -> IndicesError"};
} // namespace

class CullIndicesNodeLogic final : public ListNode {
    using T = CullIndicesNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput list = ReadInput(helper, T::GetListInputName());
        ProxyList& items = list.second;
        if (items.empty()) {
            AddOutput(helper, T::GetCulledListOutputName(), {});
            return;
        }
        const PortInput indices = ReadInput(helper, T::GetIndicesInputName());
        // Null index proxies are passed over where they are met, not removed
        // in a pass of their own: only whether any other remains matters first.
        const ProxyList& positions = indices.second;
        const auto first = std::find_if(positions.begin(), positions.end(),
                                        [](const ObjectProxy* index) { return !index->isNull; });
        if (first == positions.end()) {
            ReportPortError(helper, T::GetIndicesInputName(), __FILE__, kIndicesEmpty);
            return;
        }
        // One mark per position instead of a search of every index for every
        // position: linear in the list and the indices together.
        std::vector<bool, Memory::SMAlloc<bool>> culled(items.size(), false);
        for (auto it = first; it != positions.end(); ++it) {
            if ((*it)->isNull) continue;
            const int position = IntegerValue(*it);
            if (position >= 0 && static_cast<std::size_t>(position) < items.size())
                culled[static_cast<std::size_t>(position)] = true;
        }
        // The list read is the node's own: the kept items move to its front,
        // without a branch per item, and it is handed on.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[kept] = items[i];
            kept += !culled[i];
        }
        items.resize(kept);
        AddOutput(helper, T::GetCulledListOutputName(), std::move(items));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(CullIndicesNodeLogic)

} // namespace Korvel::ListManagement
