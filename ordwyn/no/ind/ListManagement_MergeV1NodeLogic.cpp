// MergeV1: Merge with the family's ports visited in the node's port order
// (the template's ports first, then the added ones as the node holds them)
// rather than by name. Everything else is Merge's.
#include "ListManagement_MergeNodeLogic.h"

namespace Korvel::ListManagement {

class MergeV1NodeLogic : public MergeNodeLogic {
public:
    void Execute(NodeExecutionHelper* helper) override { MergeInputs(helper, &NodeExecutionHelper::GetInputInOrder); }
    ~MergeV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(MergeV1NodeLogic)

} // namespace Korvel::ListManagement
