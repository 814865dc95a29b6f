// Merge: `MergedList` is the items of `List1` followed by the items of every
// port whose name begins with the `List2` input's name, port after port, in
// the order the host's by-name list of all ports gives. Items are passed on
// as they are (nulls, nested lists and repeats stay); `List1` is never added
// twice. Nothing connected: an empty `MergedList`, always added.
#include "ListManagement_MergeNodeLogic.h"

namespace Korvel::ListManagement {

ProxyList MergeFamily(const UString& list1Name, const UString& familyName, const PortInputs& ports)
{
    // List1 is in first, and once, even when its name also begins with List2's.
    const PortInput* list1 = nullptr;
    const auto inFamily = [&](const PortInput& port) {
        return port.first != list1Name && port.first.starts_with(familyName);
    };
    std::size_t total = 0;
    for (const PortInput& port : ports) {
        if (port.first == list1Name) list1 = &port;
        if (port.first == list1Name || inFamily(port)) total += port.second.size();
    }
    // Reserved whole: each item is copied once.
    ProxyList merged;
    merged.reserve(total);
    if (list1) merged.insert(merged.end(), list1->second.begin(), list1->second.end());
    for (const PortInput& port : ports)
        if (inFamily(port)) merged.insert(merged.end(), port.second.begin(), port.second.end());
    return merged;
}

class MergeNodeLogic final : public MergeLogic<MergeNodeTemplate, PortOrder::ByName> {};

ORDWYN_REGISTER_NODE_LOGIC(MergeNodeLogic)

} // namespace Korvel::ListManagement
