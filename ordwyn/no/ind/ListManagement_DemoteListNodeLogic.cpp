// DemoteList: cuts `List` from its start into runs whose lengths follow the
// integers of the list on `Partition`, the pattern repeated until every item
// is used (the last run takes what remains), and hands the runs to
// `OutputList`, each a new list typed after the first item of `List`.
// Empty list: no output. Empty pattern: the items pass through; so do they
// when `Partition` delivers no proxy, a null, or a value that is not a list
// (the checking build asserts on a missing proxy). A run length below 1 is
// a warning on `Partition`, with no output.
#include "Toolkit.h"

#include <algorithm>
#include <cstddef>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kRunTooShort{"ListManagement::DemoteListNode 1", "Partition size can not be less than 1.",
                                   "ListManagement -> DemoteListNode"};
} // namespace

class DemoteListNodeLogic final : public ListNode {
    using T = DemoteListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        const ProxyList& items = list.second;
        if (items.empty()) return;
        const PortInput partition = ReadInput(helper, T::GetPartitionInputName());
        if (MACH__checking_level != 0 && FirstProxy(partition) == nullptr)
            ERROR_assertion_failed(__FILE__, "%s", "iPartitionCompositeProxy != nullptr");

        // A null pattern is no pattern, whatever its class.
        const ObjectProxy* partitionList = FirstValue(partition);
        Rule::IntegerList pattern;
        if (IsList(partitionList))
            pattern = Rule::IntegerObjectProxy::GetIntegers(static_cast<const CompositeObjectProxy*>(partitionList));
        if (pattern.empty()) {
            AddOutput(helper, T::GetOutputListOutputName(), items);
            return;
        }
        if (std::any_of(pattern.begin(), pattern.end(), [](int length) { return length < 1; })) {
            ReportPortWarning(helper, T::GetPartitionInputName(), __FILE__, kRunTooShort);
            return;
        }

        const Identifier type = items.front()->GetIdentifier();
        ProxyList runs;
        std::size_t next = 0;
        for (std::size_t k = 0; next < items.size(); k = (k + 1 == pattern.size()) ? 0 : k + 1) {
            const std::size_t end = std::min(items.size(), next + static_cast<std::size_t>(pattern[k]));
            runs.push_back(NewList(helper, type, ProxyList(items.begin() + next, items.begin() + end)));
            next = end;
        }
        AddOutput(helper, T::GetOutputListOutputName(), std::move(runs));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(DemoteListNodeLogic)

} // namespace Korvel::ListManagement
