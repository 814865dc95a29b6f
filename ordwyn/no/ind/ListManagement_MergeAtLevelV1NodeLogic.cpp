// MergeAtLevelV1: MergeAtLevel's behaviour on its own template, with no
// default value of its own for `Level` (an absent level reads as 1).
#include "ListManagement_MergeAtLevelNodeLogic.h"

namespace Korvel::ListManagement {

class MergeAtLevelV1NodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        ExecuteMergeAtLevel<MergeAtLevelV1NodeTemplate>(helper);
    }

    bool CanProcessRawData() const override { return true; }

    // Supplies nothing, for `Level` or any other port: Execute's reader
    // already treats an absent level as 1.
    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput& port) const override
    {
        if (port.first == MergeAtLevelV1NodeTemplate::GetLevelInputName()) return;
    }

    ~MergeAtLevelV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(MergeAtLevelV1NodeLogic)

} // namespace Korvel::ListManagement
