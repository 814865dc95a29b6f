#pragma once
// Merge and its revision: `List1` followed by every port of the `List2`
// family. The two differ only in how the host lists the ports.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class MergeNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    // The family in the order of the host's by-name port list.
    void Execute(NodeExecutionHelper* helper) override;
    ~MergeNodeLogic() override = default;

protected:
    // One of the host's readers of every input port.
    using ReadAllPorts = void (NodeExecutionHelper::*)(PortInputs&) const;

    // The whole node: reads `List1`, then every port with `readAll`, and adds
    // `MergedList`: `List1`'s items, then those of each family port in the
    // order `readAll` gave. Both templates name their ports alike.
    void MergeInputs(NodeExecutionHelper* helper, ReadAllPorts readAll) const;
};

} // namespace Korvel::ListManagement
