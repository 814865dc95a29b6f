// FindSimilarMember: for each `Data` value, in order, the first item of
// `List` similar to it (the data value on the left of the test): the item
// itself, the very proxy of `List`, on `ClosestData` and its zero-based
// position as a new integer on `Index`. A value without a match leaves no
// entry in either output. Only the top level of `List` is searched. An
// empty `List`: no output at all; an empty `Data`: two empty outputs.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class FindSimilarMemberNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = FindSimilarMemberNodeTemplate;
        const PortInput values = ReadInput(helper, T::GetDataInputName());
        const PortInput list = ReadInput(helper, T::GetListInputName());
        if (list.second.empty()) return;

        ProxyList closest, positions;
        for (const ObjectProxy* value : values.second) {
            for (std::size_t k = 0; k < list.second.size(); ++k) {
                if (!ObjectProxyUtility::IsSimilar(value, list.second[k])) continue;
                closest.push_back(list.second[k]);
                positions.push_back(NewInteger(helper, static_cast<int>(k)));
                break;
            }
        }
        AddOutput(helper, T::GetClosestDataOutputName(), std::move(closest));
        AddOutput(helper, T::GetIndexOutputName(), std::move(positions));
    }

    ~FindSimilarMemberNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(FindSimilarMemberNodeLogic)

} // namespace Korvel::ListManagement
