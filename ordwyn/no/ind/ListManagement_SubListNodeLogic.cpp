// SubList: the items of `List` from position 0 up to and including the last
// index `IndexList`, on `SubLists`, with their positions on `Indices`, once
// per index. `Wrap` (on when the port gives nothing) wraps round the end of
// the list, so a last index beyond it repeats the list cyclically. With
// `Wrap` off, an index beyond the end or a negative one takes the whole
// list. A missing index counts as 0. With `Wrap` on, a negative index takes
// nothing: two empty lists. The new lists are owned by the list's first
// item; `SubLists` is typed like that item, `Indices` as integers. An empty
// list goes out unchanged with an empty list of positions.
#include "Toolkit.h"

#include <cstdint>

namespace Korvel::ListManagement {

class SubListNodeLogic final : public LeavesDefaultsUnchanged<SingularNode> {
    using T = SubListNodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        CompositeObjectProxy* list = data->GetCompositeProxyFromInputMap(T::GetListInputName());
        if (!list) return true; // the host always gives a list port its list
        // Read in place: an execution's work is its output, not the list's length.
        const ProxyList& items = HeldItems(list);
        const ObjectProxy* index = data->GetProxyFromInputMap(T::GetIndexListInputName());
        const ObjectProxy* wrapFlag = data->GetProxyFromInputMap(T::GetWrapInputName());
        NodeExecutionHelper* helper = data->GetHelper();

        ProxyMap outputs;
        if (items.empty()) {
            outputs.emplace(T::GetSubListsOutputName(), list);
            outputs.emplace(T::GetIndicesOutputName(),
                            Rule::Factory::CreateCompositeObjectProxy(helper, Rule::IntegerObjectProxyTemplate::GetIdentifier()));
            data->AddOutput(outputs);
            return true;
        }

        const bool wrap = BooleanOr(wrapFlag, true);
        const std::int64_t n = static_cast<std::int64_t>(items.size());
        std::int64_t last = IntegerOr(index, 0);
        if (!wrap && (last >= n || last < 0)) last = n - 1;

        ObjectProxy* first = items.front();
        CompositeObjectProxy* taken = Rule::Factory::CreateCompositeObjectProxy(first, first->GetIdentifier());
        CompositeObjectProxy* positions =
            Rule::Factory::CreateCompositeObjectProxy(first, Rule::IntegerObjectProxyTemplate::GetIdentifier());
        // 64-bit steps: a last index of 2^31 - 1 takes 2^31 items.
        for (std::int64_t i = 0, j = 0; i <= last; ++i) {
            taken->Append(items[static_cast<std::size_t>(j)]);
            positions->Append(NewInteger(helper, static_cast<int>(j)));
            if (++j == n) j = 0; // j is i mod n; without `Wrap`, i never reaches n
        }
        outputs.emplace(T::GetSubListsOutputName(), taken);
        outputs.emplace(T::GetIndicesOutputName(), positions);
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(SubListNodeLogic)

} // namespace Korvel::ListManagement
