// RemoveFromList: drops from `List` every item similar to a member given on
// `ToRemove` or on any added port whose name begins with its name; the
// others go on, in order, on `ModifiedList`. When no port of that family is
// present at all the node drops the nulls instead; a family port that is
// present but empty removes nothing. The output is added in every case
// (empty for an empty list).
#include "Toolkit.h"

namespace Korvel::ListManagement {

class RemoveFromListNodeLogic final : public ListNode {
    using T = RemoveFromListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInputs ports = ReadAllInputs(helper, PortOrder::ByName);
        const UString listName = T::GetListInputName();
        const UString memberName = T::GetToRemoveInputName();
        ProxyList items, members;
        bool memberPortPresent = false;
        for (const PortInput& port : ports) {
            if (port.first == listName) {
                items = port.second;
            } else if (port.first.starts_with(memberName)) {
                members.insert(members.end(), port.second.begin(), port.second.end());
                memberPortPresent = true;
            }
        }
        ProxyList kept;
        kept.reserve(items.size());
        if (memberPortPresent) {
            SimilarityIndex index(members.size());
            AddAll(index, members);
            ForEachProbe(index, items, [&](ObjectProxy* item) {
                const std::size_t member = FirstSimilar(index, item);
                if (member == kNoMatch) kept.push_back(item);
            });
        } else {
            for (ObjectProxy* item : items)
                if (!item->isNull) kept.push_back(item);
        }
        AddOutput(helper, T::GetModifiedListOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(RemoveFromListNodeLogic)

} // namespace Korvel::ListManagement
