// ListItemsSimilar: whether every item of `List` is similar to its first
// item, as a new boolean on `Result`. Each item is compared with the first
// (never with its neighbour, since similarity need not carry over from one
// pair to the next), the first always on the left, stopping at the first
// mismatch. One item: true. Empty list: no output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class ListItemsSimilarNodeLogic final : public SingularNode {
    using T = ListItemsSimilarNodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        ProxyList items;
        if (const CompositeObjectProxy* list = data->GetCompositeProxyFromInputMap(T::GetListInputName()))
            list->Get(items);
        if (items.empty()) return true;

        bool similar = true;
        for (std::size_t i = 1; i < items.size() && similar; ++i)
            similar = ObjectProxyUtility::IsSimilar(items.front(), items[i]);

        ProxyMap outputs;
        outputs.emplace(T::GetResultOutputName(), NewBoolean(data->GetHelper(), similar));
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ListItemsSimilarNodeLogic)

} // namespace Korvel::ListManagement
