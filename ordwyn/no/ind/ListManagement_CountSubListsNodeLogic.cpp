// CountSubLists: how many top-level items of `List` are lists, as a new
// integer on `Count`. Only the top level counts; a null of the list class is
// a list. Empty list: no output at all.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class CountSubListsNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = CountSubListsNodeTemplate;
        const PortInput list = ReadInput(helper, T::GetListInputName());
        if (list.second.empty()) return;
        int count = 0;
        // The class test, not a run-time cast: the same answer, without the
        // type-name comparisons a cast makes for every item that is not a list.
        for (const ObjectProxy* item : list.second)
            if (IsList(item)) ++count;
        AddOutput(helper, T::GetCountOutputName(), {NewInteger(helper, count)});
    }

    ~CountSubListsNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(CountSubListsNodeLogic)

} // namespace Korvel::ListManagement
