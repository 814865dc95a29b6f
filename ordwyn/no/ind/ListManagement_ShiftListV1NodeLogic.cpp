// ShiftListV1: the revision of ShiftList, shifting the same way (see
// ShiftList) with its own ports. It supplies no default for an unconnected
// port: an empty `Wrap` stays empty and counts as off.
#include "ListManagement_ShiftListNodeLogic.h"

namespace Korvel::ListManagement {

class ShiftListV1NodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        ExecuteShift<ShiftListV1NodeTemplate>(helper, __FILE__);
    }

    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput& port) const override
    {
        // No default for `Wrap` (nor any other port): the port stays as it is.
        if (port.first == ShiftListV1NodeTemplate::GetWrapInputName()) return;
    }

    ~ShiftListV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ShiftListV1NodeLogic)

} // namespace Korvel::ListManagement
