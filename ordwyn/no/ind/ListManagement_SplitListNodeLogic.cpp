// SplitList: splits `List` at `SplitIndex` into the items before it
// (`List1`) and the rest (`List2`), once per split index. The index is
// clamped to the list: a negative one gives an empty `List1`, one beyond the
// end an empty `List2`; a missing one counts as 0. Each new part is owned by
// its first item and typed like it; an empty part takes the list's first
// item for both. An empty list goes out unchanged on both ports.
#include "Toolkit.h"

#include <algorithm>

namespace Korvel::ListManagement {

namespace {
// A new list of the items [from, to) of `items`, owned by and typed like its
// first item, or like `fallback` (the list's first item) when it is empty.
CompositeObjectProxy* Part(const ProxyList& items, std::size_t from, std::size_t to, ObjectProxy* fallback)
{
    ObjectProxy* owner = from < to ? items[from] : fallback;
    CompositeObjectProxy* part = Rule::Factory::CreateCompositeObjectProxy(owner, owner->GetIdentifier());
    part->Set(ProxyList(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(to)));
    return part;
}
} // namespace

class SplitListNodeLogic final : public LeavesDefaultsUnchanged<SingularNode> {
    using T = SplitListNodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        CompositeObjectProxy* list = data->GetCompositeProxyFromInputMap(T::GetListInputName());
        if (!list) return true; // the host always gives a list port its list
        // Read in place, like the other singular nodes: the parts are the only copies.
        const ProxyList& items = HeldItems(list);

        ProxyMap outputs;
        if (items.empty()) {
            outputs.emplace(T::GetList1OutputName(), list);
            outputs.emplace(T::GetList2OutputName(), list);
        } else {
            const ObjectProxy* index = data->GetProxyFromInputMap(T::GetSplitIndexInputName());
            const int k = IntegerOr(index, 0);
            const std::size_t split = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), items.size());
            outputs.emplace(T::GetList1OutputName(), Part(items, 0, split, items.front()));
            outputs.emplace(T::GetList2OutputName(), Part(items, split, items.size(), items.front()));
        }
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(SplitListNodeLogic)

} // namespace Korvel::ListManagement
