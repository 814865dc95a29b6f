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

        // Every direct child of every sub-list, in order, in an index of
        // equality; `owner` maps a child's id to its sub-list, `held` to the
        // child. A sought item
        // tests only the children that may equal it (one IsEqual each), in
        // List order, so each sub-list still comes out at its first equal
        // child, once per sought item.
        std::vector<CompositeObjectProxy*, Memory::SMAlloc<CompositeObjectProxy*>> subLists;
        std::vector<std::uint32_t, Memory::SMAlloc<std::uint32_t>> owner;
        std::vector<const ObjectProxy*, Memory::SMAlloc<const ObjectProxy*>> held;
        SimilarityIndex children(0, SimilarityIndex::Relation::Equal);
        for (ObjectProxy* element : list.second) {
            // The class test: a cast's answer, without its type-name comparisons.
            if (!IsList(element)) continue;
            auto* subList = static_cast<CompositeObjectProxy*>(element);
            for (const ObjectProxy* child : HeldItems(subList)) {
                children.Add(child);
                held.push_back(child);
                owner.push_back(static_cast<std::uint32_t>(subLists.size()));
            }
            subLists.push_back(subList);
        }

        ProxyList result;
        for (const ObjectProxy* item : sought.second) {
            constexpr std::uint32_t kNone = 0xFFFFFFFFu;
            std::uint32_t taken = kNone; // candidates come grouped by sub-list: skip the rest of a taken one
            SimilarityIndex::Candidates candidates = children.Find(item);
            for (SimilarityIndex::Id id; candidates.Next(id);) {
                if (owner[id] == taken) continue;
                if (item->IsEqual(held[id])) {
                    taken = owner[id];
                    result.push_back(subLists[taken]);
                }
            }
        }
        AddOutput(helper, T::GetoListOutputName(), std::move(result));
    }

    ~ExtractSublistWithItemNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ExtractSublistWithItemNodeLogic)

} // namespace Korvel::ListManagement
