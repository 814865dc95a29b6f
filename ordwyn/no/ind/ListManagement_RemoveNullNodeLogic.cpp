// RemoveNull: passes on the items of `InputList` that are not null, in
// order, on `OutputList` (an empty list when all were null). Nested lists
// are items like any other and are not looked into. Empty list: no output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class RemoveNullNodeLogic final : public ListNode {
    using T = RemoveNullNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetInputListInputName());
        if (list.second.empty()) return;
        ProxyList kept;
        kept.reserve(list.second.size());
        for (ObjectProxy* item : list.second)
            if (!item->isNull) kept.push_back(item);
        AddOutput(helper, T::GetOutputListOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(RemoveNullNodeLogic)

} // namespace Korvel::ListManagement
