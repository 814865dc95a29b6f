#pragma once
// Weave and its revision: interleave `List0` and the `List1` family as
// `Pattern` directs. The two differ only in how the host lists the ports.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class WeaveNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    // The family numbered in the order of the host's by-name port list.
    void Execute(NodeExecutionHelper* helper) override;
    ~WeaveNodeLogic() override = default;

protected:
    // The whole weave over `ports` (every input port of the node, in the
    // order that numbers the family's lists); adds the `List` output.
    void WeaveInputs(NodeExecutionHelper* helper, const PortInputs& ports) const;
};

} // namespace Korvel::ListManagement
