#pragma once
// DeleteConsecutiveItems and its revision DeleteConsecutiveItemsV1: one
// logic over either template.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// Shrinks every run of neighbours similar to the run's first item to that
// first item, in place, adding the number removed to `count`. With
// `wrapAround`, the last item then goes too when it is similar to the first
// (once, and never when one item is left).
void DeleteConsecutiveSimilar(bool wrapAround, ProxyList& list, int& count);

// The collapse on template `T`, whose ports both revisions name alike;
// `Base` says what the revision answers for defaults.
template <class T, class Base> class DeleteConsecutiveItemsLogic : public Base {
public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputInputName());
        const PortInput wrap = ReadInput(helper, T::GetWrapInputName());
        if (list.second.empty()) return;
        ProxyList remaining = list.second;
        int count = 0;
        // A missing `Wrap` is false, and a null reads as false.
        DeleteConsecutiveSimilar(FirstBoolean(wrap, false), remaining, count);
        ObjectProxy* countProxy = NewInteger(helper, count);
        AddOutput(helper, T::GetListOutputOutputName(), std::move(remaining));
        AddOutput(helper, T::GetCountOutputName(), {countProxy});
    }
};

} // namespace Korvel::ListManagement
