// MergePatternV1: every input port other than `Pattern` is a list port,
// numbered from 1 in the node's port order. The output has one position per
// item of the longest list port; position i takes item i (wrapping round a
// shorter list) of the list port that pattern entry i (the pattern used
// cyclically) names. A chosen list port that is empty gives nothing at its
// positions. No list port, an empty pattern, or a pattern entry that is
// null or names no list port: an empty `ResultingList`, no message.
// `ResultingList` is always added.
#include "Toolkit.h"

#include <algorithm>

namespace Korvel::ListManagement {

namespace {

template <class Lists> ProxyList Merge(const ProxyList& pattern, const Lists& lists)
{
    if (lists.empty() || pattern.empty()) return {};
    std::size_t positions = 0; // the longest list's length
    for (const ProxyList* list : lists) positions = std::max(positions, list->size());

    // Every entry must name a list port, or nothing is merged.
    Rule::IntegerList chosen;
    chosen.reserve(pattern.size());
    for (const ObjectProxy* entry : pattern) {
        const int number = IntegerValue(entry); // a null reads 0 and names none
        if (number < 1 || static_cast<std::size_t>(number) > lists.size()) return {};
        chosen.push_back(number - 1);
    }

    ProxyList result;
    result.reserve(positions);
    for (std::size_t i = 0; i < positions; ++i) {
        const ProxyList& list = *lists[static_cast<std::size_t>(chosen[i % chosen.size()])];
        if (!list.empty()) result.push_back(list[i % list.size()]);
    }
    return result;
}

} // namespace

class MergePatternV1NodeLogic final : public ListNode {
    using T = MergePatternV1NodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const UString patternName = T::GetPatternInputName();
        const PortInputs ports = ReadAllInputs(helper, PortOrder::NodeOrder);

        ProxyList pattern;
        std::vector<const ProxyList*, Memory::SMAlloc<const ProxyList*>> lists;
        for (const PortInput& port : ports) {
            if (port.first == patternName)
                pattern = port.second;
            else
                lists.push_back(&port.second);
        }
        AddOutput(helper, T::GetResultingListOutputName(), Merge(pattern, lists));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(MergePatternV1NodeLogic)

} // namespace Korvel::ListManagement
