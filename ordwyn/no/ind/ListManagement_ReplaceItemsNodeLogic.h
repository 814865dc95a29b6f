#pragma once
// The replacement routine that ReplaceItems and its revision share.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// Puts the `item` proxies, in turn and cyclically, at the positions of the
// non-null `indices` in `result` (named for the output; it takes the items
// of `list` once every index has been checked: moved, not copied).
// Indices beyond the list fold back into it when `wrap` delivers true, and are
// rejected otherwise; negative ones are always rejected. Reports its own
// error against ReplaceItems' `Indices` port and returns false at the first
// offending index; true when every index was applied. `list` and `item` must
// not be empty.
bool ReplaceAtIndices(PortInput indices, PortInput list, PortInput item, PortInput wrap, PortInput& result,
                      NodeExecutionHelper* helper);

inline constexpr MessageText kTooManyItems{"ReplacementItemError", "Replacement items exceed indices provided.",
                                           "ListManagement->Node->ReplaceItems"};

// The whole of either revision's Execute (their ports are named alike); the
// too-many-items error carries `sourceFile`, the node's own.
template <class T> void ExecuteReplaceItems(NodeExecutionHelper* helper, const char* sourceFile)
{
    PortInput list = ReadInput(helper, T::GetListInputName());
    PortInput item = ReadInput(helper, T::GetItemInputName());
    PortInput indices = ReadInput(helper, T::GetIndicesInputName());
    PortInput wrap = ReadInput(helper, T::GetWrapInputName());
    if (list.second.empty() || indices.second.empty() || item.second.empty()) {
        AddOutput(helper, T::GetResultOutputName(), std::move(list.second));
        return;
    }
    if (item.second.size() > indices.second.size()) {
        ReportPortError(helper, T::GetItemInputName(), sourceFile, kTooManyItems);
        return;
    }
    PortInput result(T::GetResultOutputName(), {});
    if (ReplaceAtIndices(std::move(indices), std::move(list), std::move(item), std::move(wrap), result, helper))
        helper->AddOutput(result);
}

} // namespace Korvel::ListManagement
