// ListEmpty: whether `List` delivered no item, as a new boolean on `Result`.
// A list holding only a null or an empty nested list is not empty.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class ListEmptyNodeLogic final : public ListNode {
    using T = ListEmptyNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        AddOutput(helper, T::GetResultOutputName(), {NewBoolean(helper, list.second.empty())});
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ListEmptyNodeLogic)

} // namespace Korvel::ListManagement
