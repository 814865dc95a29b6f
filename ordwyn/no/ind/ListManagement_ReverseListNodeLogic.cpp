// ReverseList: the items of `List` in reverse order on `ReversedList`. Only
// the top level turns round: a nested list is one item and keeps its inner
// order; nulls are items like any other. Empty input: an empty output.
#include "Toolkit.h"

#include <algorithm>

namespace Korvel::ListManagement {

class ReverseListNodeLogic final : public ListNode {
    using T = ReverseListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput list = ReadInput(helper, T::GetListInputName());
        std::reverse(list.second.begin(), list.second.end());
        AddOutput(helper, T::GetReversedListOutputName(), std::move(list.second));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ReverseListNodeLogic)

} // namespace Korvel::ListManagement
