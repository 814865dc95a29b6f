// CountSubLists: how many top-level items of `List` are lists, as a new
// integer on `Count`. Only the top level counts; a null of the list class is
// a list. Empty list: no output at all.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class CountSubListsNodeLogic final : public ListNode {
    using T = CountSubListsNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        if (list.second.empty()) return;
        int count = 0;
        for (const ObjectProxy* item : list.second)
            if (IsList(item)) ++count;
        AddOutput(helper, T::GetCountOutputName(), {NewInteger(helper, count)});
    }
};

ORDWYN_REGISTER_NODE_LOGIC(CountSubListsNodeLogic)

} // namespace Korvel::ListManagement
