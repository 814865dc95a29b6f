#pragma once
// ShiftList and its revision ShiftListV1: one logic over either template.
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
// when `wraps`, or drops them otherwise.
void ShiftItems(bool wraps, int count, ProxyList& items);

// The shift on template `T`, whose ports both revisions name alike; `Base`
// says what the revision answers for defaults. Messages go on T's ports and
// carry `sourceFile`, the revision's own.
template <class T, class Base> class ShiftListLogic : public Base {
public:
    explicit ShiftListLogic(const char* sourceFile) noexcept : sourceFile_(sourceFile) {}

    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput list = ReadInput(helper, T::GetListInputName());
        if (!list.second.empty()) {
            PortInput shift = ReadInput(helper, T::GetShiftInputName());
            const int count = ShiftCount(shift);
            if (count < 0) return ReportPortError(helper, T::GetShiftInputName(), sourceFile_, kShiftNegative);
            if (static_cast<std::size_t>(count) > list.second.size())
                return ReportPortError(helper, T::GetShiftInputName(), sourceFile_, kShiftTooLarge);
            // An empty `Wrap` port is off, and a null reads as off.
            ShiftItems(FirstBoolean(ReadInput(helper, T::GetWrapInputName()), false), count, list.second);
        }
        AddOutput(helper, T::GetResultOutputName(), std::move(list.second));
    }

private:
    const char* const sourceFile_;
};

} // namespace Korvel::ListManagement
