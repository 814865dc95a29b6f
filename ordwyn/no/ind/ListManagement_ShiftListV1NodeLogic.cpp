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
        using T = ShiftListV1NodeTemplate;
        PortInput list = ReadInput(helper, T::GetListInputName());
        if (!list.second.empty()) {
            PortInput shift = ReadInput(helper, T::GetShiftInputName());
            const int count = ShiftCount(shift);
            if (count < 0) return ReportPortError(helper, T::GetShiftInputName(), __FILE__, kShiftNegative);
            if (static_cast<std::size_t>(count) > list.second.size())
                return ReportPortError(helper, T::GetShiftInputName(), __FILE__, kShiftTooLarge);
            ShiftItems(ReadInput(helper, T::GetWrapInputName()), count, list.second);
        }
        AddOutput(helper, T::GetResultOutputName(), std::move(list.second));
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
