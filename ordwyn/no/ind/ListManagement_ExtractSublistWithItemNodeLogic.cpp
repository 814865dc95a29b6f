// ExtractSublistWithItem: for each item of `Item` in order, the sub-lists of
// `List`, in order, that hold an equal item (the item's own equality test)
// among their direct children; nothing deeper is searched, and a child that
// is a list is compared whole. A sub-list holding several sought items comes
// out once per such item. Items of `List` that are not lists are skipped.
// `List` or `Item` empty: no output at all.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {

using SubLists = std::vector<CompositeObjectProxy*, Memory::SMAlloc<CompositeObjectProxy*>>;

SubLists SubListsOf(const ProxyList& list)
{
    SubLists subLists;
    for (ObjectProxy* element : list)
        if (IsList(element)) subLists.push_back(static_cast<CompositeObjectProxy*>(element));
    return subLists;
}

ProxyList Scan(const ProxyList& list, const ProxyList& sought)
{
    const SubLists subLists = SubListsOf(list);
    ProxyList result;
    for (const ObjectProxy* item : sought)
        for (CompositeObjectProxy* subList : subLists)
            for (const ObjectProxy* child : HeldItems(subList))
                if (item->IsEqual(child)) {
                    result.push_back(subList);
                    break;
                }
    return result;
}

// Every direct child of every sub-list, in order, in an index of
// equality; `owner` maps a child's id to its sub-list, `held` to the
// child. A sought item tests only the children that may equal it (one
// IsEqual each), in List order, so each sub-list still comes out at its
// first equal child, once per sought item.
ProxyList Indexed(const ProxyList& list, const ProxyList& sought)
{
    const SubLists subLists = SubListsOf(list);
    std::vector<std::uint32_t, Memory::SMAlloc<std::uint32_t>> owner;
    std::vector<const ObjectProxy*, Memory::SMAlloc<const ObjectProxy*>> held;
    SimilarityIndex children(0, SimilarityIndex::Relation::Equal);
    for (std::size_t k = 0; k < subLists.size(); ++k)
        for (const ObjectProxy* child : HeldItems(subLists[k])) {
            children.Add(child);
            held.push_back(child);
            owner.push_back(static_cast<std::uint32_t>(k));
        }

    ProxyList result;
    for (const ObjectProxy* item : sought) {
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
    return result;
}

} // namespace

class ExtractSublistWithItemNodeLogic final : public ListNode {
    using T = ExtractSublistWithItemNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        if (list.second.empty()) return;
        const PortInput sought = ReadInput(helper, T::GetItemInputName());
        if (sought.second.empty()) return;

        // A few sought items scan the children directly: building the index
        // costs more than a few IsEqual calls per child.
        constexpr std::size_t kScanUpTo = 4;
        ProxyList result = sought.second.size() <= kScanUpTo ? Scan(list.second, sought.second)
                                                            : Indexed(list.second, sought.second);
        AddOutput(helper, T::GetoListOutputName(), std::move(result));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ExtractSublistWithItemNodeLogic)

} // namespace Korvel::ListManagement
