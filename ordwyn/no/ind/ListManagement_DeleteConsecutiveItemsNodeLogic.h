#pragma once
// The collapsing routine both revisions of DeleteConsecutiveItems run.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// Shrinks every run of neighbours similar to the run's first item to that
// first item, in place, adding the number removed to `count`. With a true
// first proxy on `wrap`, the last item then goes too when it is similar to
// the first (once, and never when one item is left).
void DeleteConsecutiveSimilar(PortInput wrap, ProxyList& list, int& count);

} // namespace Korvel::ListManagement
