// DeleteConsecutiveItemsV1: the revision of DeleteConsecutiveItems, with the
// same ports and behaviour: runs of similar neighbours of `ListInput`
// collapse to their first item (`ListOutput`), the number removed goes to
// `Count`, and `Wrap` true also compares the last item once with the first.
// It supplies no default for any port: an unconnected `Wrap` is false.
// Empty list: neither output.
#include "ListManagement_DeleteConsecutiveItemsNodeLogic.h"

namespace Korvel::ListManagement {

class DeleteConsecutiveItemsV1NodeLogic : public INodeLogic {
    using T = DeleteConsecutiveItemsV1NodeTemplate;

public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        ExecuteDeleteConsecutive<T>(helper);
    }

    // No default for `Wrap` or any other port: the port stays as it came.
    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput& port) const override
    {
        if (port.first == T::GetWrapInputName()) return;
    }

    ~DeleteConsecutiveItemsV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(DeleteConsecutiveItemsV1NodeLogic)

} // namespace Korvel::ListManagement
