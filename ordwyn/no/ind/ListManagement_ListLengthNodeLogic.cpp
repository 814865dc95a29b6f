// ListLength: the number of items on `List`, as a new integer on `Length`.
// Empty or unconnected: 0. A null or a nested list counts as one item.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class ListLengthNodeLogic final : public ListNode {
    using T = ListLengthNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        AddOutput(helper, T::GetLengthOutputName(), {NewInteger(helper, static_cast<int>(list.second.size()))});
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ListLengthNodeLogic)

} // namespace Korvel::ListManagement
