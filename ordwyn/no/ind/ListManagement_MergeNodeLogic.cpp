// Merge: `MergedList` is the items of `List1` followed by the items of every
// port whose name begins with the `List2` input's name, port after port, in
// the order the host's by-name list of all ports gives. Items are passed on
// as they are (nulls, nested lists and repeats stay); `List1` is never added
// twice. Nothing connected: an empty `MergedList`, always added.
#include "ListManagement_MergeNodeLogic.h"

namespace Korvel::ListManagement {

void MergeNodeLogic::Execute(NodeExecutionHelper* helper) { MergeInputs(helper, &NodeExecutionHelper::GetInput); }

void MergeNodeLogic::MergeInputs(NodeExecutionHelper* helper, ReadAllPorts readAll) const
{
    using T = MergeNodeTemplate;
    const UString list1Name = T::GetList1InputName();
    const UString familyName = T::GetList2InputName();
    PortInput list1 = ReadInput(helper, list1Name);
    PortInputs ports;
    (helper->*readAll)(ports);

    // List1 is in already, even when its name also begins with List2's.
    const auto inFamily = [&](const PortInput& port) {
        return port.first != list1Name && port.first.starts_with(familyName);
    };
    std::size_t total = list1.second.size();
    for (const PortInput& port : ports)
        if (inFamily(port)) total += port.second.size();
    ProxyList merged = std::move(list1.second);
    merged.reserve(total);
    for (const PortInput& port : ports)
        if (inFamily(port)) merged.insert(merged.end(), port.second.begin(), port.second.end());
    AddOutput(helper, T::GetMergedListOutputName(), std::move(merged));
}

ORDWYN_REGISTER_NODE_LOGIC(MergeNodeLogic)

} // namespace Korvel::ListManagement
