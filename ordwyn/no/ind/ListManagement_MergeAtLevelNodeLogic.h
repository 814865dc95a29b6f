#pragma once
// MergeAtLevel and its revision MergeAtLevelV1: one logic over either template.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// Joins, for every list at height `level` of the tree under `list` (height
// counted from the innermost lists up), the items of its sub-lists into one
// new list of `type`, owned by `helper`. A level above the tree's height
// gives `list` itself, a level below 1 an empty list.
ProxyList MergeListsAtLevel(NodeExecutionHelper* helper, const ProxyList& list, int level, const Identifier& type);

// The merge on template `T`, whose ports both revisions name alike; `Base`
// says what the revision answers for defaults.
template <class T, class Base> class MergeAtLevelLogic : public Base {
public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput level = ReadInput(helper, T::GetLevelInputName());
        const int height = GetFirstLeafInteger(level);
        const Identifier type = InputPortValueType(helper, T::GetListInputName());
        AddOutput(helper, T::GetListOutputName(), MergeListsAtLevel(helper, list.second, height, type));
    }

    bool CanProcessRawData() const override { return true; }
};

} // namespace Korvel::ListManagement
