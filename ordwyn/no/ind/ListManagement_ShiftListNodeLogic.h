#pragma once
// What ShiftList and its revision ShiftListV1 share: the shift count, the
// shift itself and their messages.
#include "Toolkit.h"

namespace Korvel::ListManagement {

inline constexpr MessageText kShiftNegative{"List Management::ShiftList::ShiftError_1",
                                            "The shift number cannot be negative or NULL!",
                                            "Quarrow Node -> ShiftList -> ShiftError"};
inline constexpr MessageText kShiftTooLarge{"List Management::ShiftList::ShiftError_2",
                                            "The shift number cannot be greater than the length of the list!",
                                            "Quarrow Node -> ShiftList -> ShiftError"};

// The shift count of a `Shift` port: the sum of its non-null integers,
// wrapping round at 32 bits; 0 when none is left. Drops the nulls from
// `shift` in place.
int ShiftCount(PortInput& shift);

// Moves the first `count` items (0 <= count <= size) of `items` to its end
// when the first proxy of `wrap` is a true boolean, or drops them otherwise
// (an empty `Wrap` port or a null counts as off).
void ShiftItems(const PortInput& wrap, int count, ProxyList& items);

} // namespace Korvel::ListManagement
