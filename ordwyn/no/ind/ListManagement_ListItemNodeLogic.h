#pragma once
// ListItem and its revision ListItemV1. The two run differently (ListItem on
// whole lists, ListItemV1 once per position) and report differently, so
// each keeps its own Execute; the class template over the node template
// holds what they share: no defaults, and the place a position lands.
#include "Toolkit.h"

namespace Korvel::ListManagement {

template <class T, class Base> class ListItemLogic : public LeavesDefaultsUnchanged<Base> {
protected:
    static constexpr int kPastEnd = -1;
    static constexpr int kNegative = -2;
    // Where `position` lands in a list of `n` (at least 1) items: at or past
    // the end it folds back with modulo when `wrap` and is kPastEnd
    // otherwise; a negative position is kNegative.
    static int Landing(int position, int n, bool wrap) noexcept
    {
        if (position >= n) return wrap ? position % n : kPastEnd; // position >= n >= 1: no overflow
        return position < 0 ? kNegative : position;
    }
};

} // namespace Korvel::ListManagement
