// CullIndices: drops the items of `List` at the zero-based positions listed
// on `Indices` and passes the others on, in order, on `CulledList`.
// Empty list: an empty output, and `Indices` is not read at all. Null index
// proxies are dropped first; when none remains, an error on `Indices` and no
// output. Negative or too large indices match nothing (no wrap-around); a
// repeated index removes its item once; the order of the indices is free.
#include "Toolkit.h"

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
        const PortInput list = ReadInput(helper, T::GetListInputName());
        const ProxyList& items = list.second;
        if (items.empty()) {
            AddOutput(helper, T::GetCulledListOutputName(), {});
            return;
        }
        PortInput indices = ReadInput(helper, T::GetIndicesInputName());
        ObjectProxyUtility::RemoveNull(indices);
        if (indices.second.empty()) {
            ReportPortError(helper, T::GetIndicesInputName(), __FILE__, kIndicesEmpty);
            return;
        }
        // One mark per position instead of a search of every index for every
        // position: linear in the list and the indices together.
        std::vector<bool, Memory::SMAlloc<bool>> culled(items.size(), false);
        for (const ObjectProxy* index : indices.second) {
            const int position = IntegerValue(index);
            if (position >= 0 && static_cast<std::size_t>(position) < items.size())
                culled[static_cast<std::size_t>(position)] = true;
        }
        ProxyList kept;
        kept.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!culled[i]) kept.push_back(items[i]);
        AddOutput(helper, T::GetCulledListOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(CullIndicesNodeLogic)

} // namespace Korvel::ListManagement
