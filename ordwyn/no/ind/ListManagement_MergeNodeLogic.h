#pragma once
// Merge and its revision MergeV1: one logic over either template. The two
// differ only in the order in which the host lists the ports.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// The items of the port `list1Name` of `ports` (none when it is absent),
// then those of every port of `ports` (in their order) that belongs to the
// family `familyName` and is not `list1Name` itself.
ProxyList MergeFamily(const UString& list1Name, const UString& familyName, const PortInputs& ports);

// The merge on template `T`, whose ports both revisions name alike, with
// the family's ports visited in `order`.
template <class T, PortOrder order> class MergeLogic : public ListNode {
public:
    void Execute(NodeExecutionHelper* helper) override
    {
        // List1 is among all the ports: read once, not twice.
        const PortInputs ports = ReadAllInputs(helper, order);
        AddOutput(helper, T::GetMergedListOutputName(),
                  MergeFamily(T::GetList1InputName(), T::GetList2InputName(), ports));
    }
};

} // namespace Korvel::ListManagement
