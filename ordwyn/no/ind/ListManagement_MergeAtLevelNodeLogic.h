#pragma once
// What the merge-at-level node and its revision share.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// The value type of the input port `portName` of the executed node's
// template, as the template catalogue gives it.
Identifier InputPortValueType(NodeExecutionHelper* helper, const UString& portName);

// Joins, for every list at height `level` of the tree under `list` (height
// counted from the innermost lists up), the items of its sub-lists into one
// new list of `type`, owned by `helper`. A level above the tree's height
// gives `list` itself, a level below 1 an empty list.
ProxyList MergeListsAtLevel(NodeExecutionHelper* helper, const ProxyList& list, int level, const Identifier& type);

// The whole of either revision's Execute (their ports are named alike).
template <class T> void ExecuteMergeAtLevel(NodeExecutionHelper* helper)
{
    const PortInput list = ReadInput(helper, T::GetListInputName());
    const PortInput level = ReadInput(helper, T::GetLevelInputName());
    const int height = GetFirstLeafInteger(level);
    const Identifier type = InputPortValueType(helper, T::GetListInputName());
    AddOutput(helper, T::GetListOutputName(), MergeListsAtLevel(helper, list.second, height, type));
}

} // namespace Korvel::ListManagement
