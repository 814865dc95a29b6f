#pragma once
// The replacement routine that ReplaceItems and its revision share.
#include "Toolkit.h"

namespace Korvel::ListManagement {

// Puts the `item` proxies, in turn and cyclically, at the positions of the
// non-null `indices` in `result` (a copy of `list` under the output's name).
// Indices beyond the list fold back into it when `wrap` delivers true, and are
// rejected otherwise; negative ones are always rejected. Reports its own
// error against ReplaceItems' `Indices` port and returns false at the first
// offending index; true when every index was applied. `list` and `item` must
// not be empty.
bool ReplaceAtIndices(PortInput indices, PortInput list, PortInput item, PortInput wrap, PortInput& result,
                      NodeExecutionHelper* helper);

} // namespace Korvel::ListManagement
