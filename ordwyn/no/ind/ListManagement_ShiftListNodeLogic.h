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

// The whole of a shift node's Execute, on either template (their ports are
// named alike); messages carry `sourceFile`, the node's own.
template <class T> void ExecuteShift(NodeExecutionHelper* helper, const char* sourceFile)
{
    PortInput list = ReadInput(helper, T::GetListInputName());
    if (!list.second.empty()) {
        PortInput shift = ReadInput(helper, T::GetShiftInputName());
        const int count = ShiftCount(shift);
        if (count < 0) return ReportPortError(helper, T::GetShiftInputName(), sourceFile, kShiftNegative);
        if (static_cast<std::size_t>(count) > list.second.size())
            return ReportPortError(helper, T::GetShiftInputName(), sourceFile, kShiftTooLarge);
        ShiftItems(ReadInput(helper, T::GetWrapInputName()), count, list.second);
    }
    AddOutput(helper, T::GetResultOutputName(), std::move(list.second));
}

} // namespace Korvel::ListManagement
