#pragma once
// The collapsing routine both revisions of DeleteConsecutiveItems run.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// Shrinks every run of neighbours similar to the run's first item to that
// first item, in place, adding the number removed to `count`. With a true
// first proxy on `wrap`, the last item then goes too when it is similar to
// the first (once, and never when one item is left).
void DeleteConsecutiveSimilar(PortInput wrap, ProxyList& list, int& count);

// The whole of either revision's Execute (their ports are named alike).
template <class T> void ExecuteDeleteConsecutive(NodeExecutionHelper* helper)
{
    const PortInput list = ReadInput(helper, T::GetListInputInputName());
    const PortInput wrap = ReadInput(helper, T::GetWrapInputName());
    if (list.second.empty()) return;
    ProxyList remaining = list.second;
    int count = 0;
    DeleteConsecutiveSimilar(wrap, remaining, count);
    ObjectProxy* countProxy = NewInteger(helper, count);
    AddOutput(helper, T::GetListOutputOutputName(), std::move(remaining));
    AddOutput(helper, T::GetCountOutputName(), {countProxy});
}

} // namespace Korvel::ListManagement
