// MergeAtLevel: removes one level of nesting at a chosen height. `Level` is
// read as the first leaf integer of its port (1 when absent or null). Every
// list at that height, counted from the innermost lists up, becomes one new
// list holding its sub-lists' items, and `List` outputs these side by side
// in left-to-right order. A level above the nesting height outputs `List`
// unchanged; a level of 0 or below outputs an empty list; an empty `List`
// outputs an empty list. `List` is always added; no message.
// Irregular trees: at a depth where some item is a list, an item that is not
// a list stands for a list holding just itself, so nothing is lost.
// The new lists take the value type of the template's `List` input, whatever
// type the incoming lists have.
#include "ListManagement_MergeAtLevelNodeLogic.h"

#include <deque>

namespace Korvel::ListManagement {

namespace {

using Offsets = std::vector<std::size_t, Memory::SMAlloc<std::size_t>>;

// Every list at one depth of the tree, flattened: list j holds
// items[starts[j]] up to items[starts[j + 1]].
struct Depth {
    ProxyList items;
    Offsets starts;
    bool anyList = false; // whether a list is among `items`: a depth below it exists
};

bool AnyList(const ProxyList& items)
{
    for (const ObjectProxy* item : items)
        if (IsList(item)) return true;
    return false;
}

// The next depth: one list per item of `above`, in order.
Depth Below(const Depth& above)
{
    Depth below;
    below.starts.reserve(above.items.size() + 1);
    for (ObjectProxy* item : above.items) {
        below.starts.push_back(below.items.size());
        const std::size_t first = below.items.size();
        if (IsList(item)) {
            OM_assert_ptr_class(item, CompositeObjectProxy::ThisClassId);
            static_cast<const CompositeObjectProxy*>(item)->Get(below.items);
        } else {
            below.items.push_back(item);
        }
        // Tested while the new items are at hand, not in a pass of its own.
        for (std::size_t i = first; i < below.items.size() && !below.anyList; ++i)
            below.anyList = IsList(below.items[i]);
    }
    below.starts.push_back(below.items.size());
    return below;
}

} // namespace

ProxyList MergeListsAtLevel(NodeExecutionHelper* helper, const ProxyList& list, int level, const Identifier& type)
{
    if (level < 1) return {};

    // Down the tree one depth at a time, no recursion, so that any nesting
    // depth is safe. The chosen height is at most `level` depths above the
    // bottom, so only the last level + 1 depths are kept.
    std::deque<Depth, Memory::SMAlloc<Depth>> window;
    window.push_back(Depth{list, Offsets{0, list.size()}, AnyList(list)});
    std::size_t height = 0;
    while (window.back().anyList) {
        window.push_back(Below(window.back()));
        ++height;
        if (window.size() > static_cast<std::size_t>(level) + 1) window.pop_front();
    }
    if (height < static_cast<std::size_t>(level)) return list;

    // The lists `level` depths above the bottom, and the depth just below
    // them: a list's sub-lists lie side by side there, so its merge is one
    // stretch of that depth's items.
    const Depth& lists = window[window.size() - 1 - static_cast<std::size_t>(level)];
    const Depth& subLists = window[window.size() - static_cast<std::size_t>(level)];
    ProxyList merged;
    merged.reserve(lists.starts.size() - 1);
    for (std::size_t j = 0; j + 1 < lists.starts.size(); ++j) {
        const std::size_t first = subLists.starts[lists.starts[j]];
        const std::size_t last = subLists.starts[lists.starts[j + 1]];
        CompositeObjectProxy* joined = Rule::Factory::CreateCompositeObjectProxy(helper, type);
        joined->Set(ProxyList(subLists.items.begin() + first, subLists.items.begin() + last));
        merged.push_back(joined);
    }
    return merged;
}

class MergeAtLevelNodeLogic final : public MergeAtLevelLogic<MergeAtLevelNodeTemplate, ListNode> {};

ORDWYN_REGISTER_NODE_LOGIC(MergeAtLevelNodeLogic)

} // namespace Korvel::ListManagement
