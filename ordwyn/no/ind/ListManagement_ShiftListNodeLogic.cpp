// ShiftList: moves the items of `List` towards the front by the sum of the
// `Shift` integers. With `Wrap` on the items shifted out come back at the
// end, with it off they are dropped. Top level only.
// Empty list: an empty `Result`, without reading `Shift` or `Wrap`. Nulls on
// `Shift` are ignored (none left: shift 0). A negative count, or one beyond
// the list's length, is an error on `Shift` and gives no output.
#include "ListManagement_ShiftListNodeLogic.h"

#include <algorithm>
#include <cstdint>

namespace Korvel::ListManagement {

int ShiftCount(PortInput& shift)
{
    ObjectProxyUtility::RemoveNull(shift);
    // Unsigned arithmetic wraps without undefined behaviour; converting back
    // gives the two's-complement sum.
    std::uint32_t sum = 0;
    for (const ObjectProxy* value : shift.second) sum += static_cast<std::uint32_t>(IntegerValue(value));
    return static_cast<int>(sum);
}

void ShiftItems(bool wraps, int count, ProxyList& items)
{
    const auto cut = items.begin() + count;
    if (wraps) std::rotate(items.begin(), cut, items.end());
    else items.erase(items.begin(), cut);
}

class ShiftListNodeLogic final : public ShiftListLogic<ShiftListNodeTemplate, ListNode> {
public:
    ShiftListNodeLogic() noexcept : ShiftListLogic(__FILE__) {}
};

ORDWYN_REGISTER_NODE_LOGIC(ShiftListNodeLogic)

} // namespace Korvel::ListManagement
