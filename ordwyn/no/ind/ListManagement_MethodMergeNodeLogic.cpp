// MethodMerge: step k of max(|List0|, |List1|) steps reads pattern entry
// k mod |Pattern| (a null reads false) and takes item k mod |List0| of
// `List0` for false, item k mod |List1| of `List1` for true; the list not
// chosen skips that item rather than keeping it for later. A false step with
// an empty `List0` takes from `List1`; a true step with an empty `List1`
// takes nothing. Empty `Pattern`: `List0` followed by `List1`. Both lists
// empty: an empty `MergedList`. `MergedList` is always added; no message.
#include "Toolkit.h"

#include <algorithm>

namespace Korvel::ListManagement {

namespace {

ProxyList Merge(const ProxyList& a, const ProxyList& b, const ProxyList& pattern)
{
    ProxyList result;
    if (pattern.empty()) {
        result.reserve(a.size() + b.size());
        result.insert(result.end(), a.begin(), a.end());
        result.insert(result.end(), b.begin(), b.end());
        return result;
    }
    const std::size_t steps = std::max(a.size(), b.size());
    result.reserve(steps);
    // All three read positions move together, each wrapping at its own length.
    std::size_t ia = 0, ib = 0, ip = 0;
    for (std::size_t k = 0; k < steps; ++k) {
        if (ia == a.size()) ia = 0;
        if (ib == b.size()) ib = 0;
        if (ip == pattern.size()) ip = 0;
        const bool fromB = BooleanValue(pattern[ip]);
        if (!fromB && !a.empty())
            result.push_back(a[ia]);
        else if (!b.empty())
            result.push_back(b[ib]);
        ++ia, ++ib, ++ip;
    }
    return result;
}

} // namespace

class MethodMergeNodeLogic final : public ListNode {
    using T = MethodMergeNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list0 = ReadInput(helper, T::GetList0InputName());
        const PortInput list1 = ReadInput(helper, T::GetList1InputName());
        const PortInput pattern = ReadInput(helper, T::GetPatternInputName());
        AddOutput(helper, T::GetMergedListOutputName(), Merge(list0.second, list1.second, pattern.second));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(MethodMergeNodeLogic)

} // namespace Korvel::ListManagement
