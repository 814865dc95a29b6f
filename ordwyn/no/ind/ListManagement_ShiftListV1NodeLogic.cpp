// ShiftListV1: the revision of ShiftList, shifting the same way (see
// ShiftList) with its own ports. It supplies no default for an unconnected
// port: an empty `Wrap` stays empty and counts as off.
#include "ListManagement_ShiftListNodeLogic.h"

namespace Korvel::ListManagement {

class ShiftListV1NodeLogic final
    : public ShiftListLogic<ShiftListV1NodeTemplate, LeavesDefaultsUnchanged<ListNode>> {
public:
    ShiftListV1NodeLogic() noexcept : ShiftListLogic(__FILE__) {}
};

ORDWYN_REGISTER_NODE_LOGIC(ShiftListV1NodeLogic)

} // namespace Korvel::ListManagement
