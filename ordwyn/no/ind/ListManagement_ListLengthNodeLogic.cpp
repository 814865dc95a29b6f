// ListLength: the number of items on `List`, as a new integer on `Length`.
// Empty or unconnected: 0. A null or a nested list counts as one item.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class ListLengthNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = ListLengthNodeTemplate;
        const PortInput list = ReadInput(helper, T::GetListInputName());
        AddOutput(helper, T::GetLengthOutputName(), {NewInteger(helper, static_cast<int>(list.second.size()))});
    }

    ~ListLengthNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ListLengthNodeLogic)

} // namespace Korvel::ListManagement
