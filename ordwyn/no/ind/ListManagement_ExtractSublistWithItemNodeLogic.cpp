// ExtractSublistWithItem: for each item of `Item` in order, the sub-lists of
// `List`, in order, that hold an equal item (the item's own equality test)
// among their direct children; nothing deeper is searched, and a child that
// is a list is compared whole. A sub-list holding several sought items comes
// out once per such item. Items of `List` that are not lists are skipped.
// `List` or `Item` empty: no output at all.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class ExtractSublistWithItemNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = ExtractSublistWithItemNodeTemplate;
        const PortInput list = ReadInput(helper, T::GetListInputName());
        if (list.second.empty()) return;
        const PortInput sought = ReadInput(helper, T::GetItemInputName());
        if (sought.second.empty()) return;

        // The sub-lists, found once for all the sought items; their children
        // are read in place.
        std::vector<CompositeObjectProxy*, Memory::SMAlloc<CompositeObjectProxy*>> subLists;
        for (ObjectProxy* element : list.second)
            // The class test: a cast's answer, without its type-name comparisons.
            if (IsList(element)) subLists.push_back(static_cast<CompositeObjectProxy*>(element));

        ProxyList result;
        for (const ObjectProxy* item : sought.second)
            for (CompositeObjectProxy* subList : subLists)
                for (const ObjectProxy* child : HeldItems(subList))
                    if (item->IsEqual(child)) {
                        result.push_back(subList);
                        break;
                    }
        AddOutput(helper, T::GetoListOutputName(), std::move(result));
    }

    ~ExtractSublistWithItemNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ExtractSublistWithItemNodeLogic)

} // namespace Korvel::ListManagement
