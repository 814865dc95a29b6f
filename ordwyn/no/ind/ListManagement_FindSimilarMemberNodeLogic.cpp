// FindSimilarMember: for each `Data` value, in order, the first item of
// `List` similar to it (the data value on the left of the test): the item
// itself, the very proxy of `List`, on `ClosestData` and its zero-based
// position as a new integer on `Index`. A value without a match leaves no
// entry in either output. Only the top level of `List` is searched. An
// empty `List`: no output at all; an empty `Data`: two empty outputs.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class FindSimilarMemberNodeLogic final : public ListNode {
    using T = FindSimilarMemberNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput values = ReadInput(helper, T::GetDataInputName());
        const PortInput list = ReadInput(helper, T::GetListInputName());
        if (list.second.empty()) return;

        SimilarityIndex index(list.second.size());
        AddAll(index, list.second);
        ProxyList closest, positions;
        ForEachProbe(index, values.second, [&](const ObjectProxy* value) {
            const std::size_t k = FirstSimilar(index, value);
            if (k == kNoMatch) return;
            closest.push_back(list.second[k]);
            positions.push_back(NewInteger(helper, static_cast<int>(k)));
        });
        AddOutput(helper, T::GetClosestDataOutputName(), std::move(closest));
        AddOutput(helper, T::GetIndexOutputName(), std::move(positions));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(FindSimilarMemberNodeLogic)

} // namespace Korvel::ListManagement
