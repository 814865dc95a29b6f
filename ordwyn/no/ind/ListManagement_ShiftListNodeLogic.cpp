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

void ShiftItems(const PortInput& wrap, int count, ProxyList& items)
{
    const ObjectProxy* flag = FirstProxy(wrap);
    const bool wraps = flag && !flag->isNull && BooleanValue(flag);
    const auto cut = items.begin() + count;
    if (wraps) std::rotate(items.begin(), cut, items.end());
    else items.erase(items.begin(), cut);
}

class ShiftListNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        ExecuteShift<ShiftListNodeTemplate>(helper, __FILE__);
    }

    ~ShiftListNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ShiftListNodeLogic)

} // namespace Korvel::ListManagement
