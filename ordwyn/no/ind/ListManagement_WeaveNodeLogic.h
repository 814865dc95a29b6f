#pragma once
// Weave and its revision WeaveV1: one logic over either template. The two
// differ only in the order in which the host lists the ports, which numbers
// the family's lists.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// The weave of `list0` and the non-empty ports of `ports` (in their order)
// of the family `familyName`, as `pattern` directs.
ProxyList WeaveFamily(const ProxyList& list0, const UString& familyName, const PortInputs& ports,
                      const ProxyList& pattern);

// The weave on template `T`, whose ports both revisions name alike, with
// the family's lists numbered in `order`.
template <class T, PortOrder order> class WeaveLogic : public ListNode {
public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInputs ports = ReadAllInputs(helper, order);
        const PortInput list0 = ReadInput(helper, T::GetList0InputName());
        const PortInput pattern = ReadInput(helper, T::GetPatternInputName());
        AddOutput(helper, T::GetListOutputName(),
                  WeaveFamily(list0.second, T::GetList1InputName(), ports, pattern.second));
    }
};

} // namespace Korvel::ListManagement
