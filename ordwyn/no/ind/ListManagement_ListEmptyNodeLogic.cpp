// ListEmpty: whether `List` delivered no item, as a new boolean on `Result`.
// A list holding only a null or an empty nested list is not empty.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class ListEmptyNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = ListEmptyNodeTemplate;
        const PortInput list = ReadInput(helper, T::GetListInputName());
        AddOutput(helper, T::GetResultOutputName(), {NewBoolean(helper, list.second.empty())});
    }

    ~ListEmptyNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ListEmptyNodeLogic)

} // namespace Korvel::ListManagement
