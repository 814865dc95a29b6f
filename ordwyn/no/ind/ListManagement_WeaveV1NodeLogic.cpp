// WeaveV1: Weave with the family's lists numbered in the node's port order
// (the template's ports first, then the added ones as the node holds them)
// rather than by name. Everything else is Weave's.
#include "ListManagement_WeaveNodeLogic.h"

namespace Korvel::ListManagement {

class WeaveV1NodeLogic : public WeaveNodeLogic {
public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInputs ports;
        helper->GetInputInOrder(ports);
        WeaveInputs(helper, ports);
    }

    ~WeaveV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(WeaveV1NodeLogic)

} // namespace Korvel::ListManagement
