// MergePattern: `ResultingList` holds, for each item of `Pattern` in order,
// the `List` item at that 0-based index; one output item per pattern item,
// and an index may repeat. A null, negative or too large index gives a null
// standing for the first `List` item. Empty `Pattern`: an error on that port
// and no output. Empty `List`: an empty `ResultingList`, no message.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kPatternEmpty{"List Management::MergePattern::PatternEmpty", "The Pattern list can not be empty!",
                                    "Quarrow Node -> MergePattern -> PatternEmpty"};
} // namespace

class MergePatternNodeLogic final : public ListNode {
    using T = MergePatternNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput pattern = ReadInput(helper, T::GetPatternInputName());
        if (pattern.second.empty()) {
            ReportPortError(helper, T::GetPatternInputName(), __FILE__, kPatternEmpty);
            return;
        }
        const PortInput list = ReadInput(helper, T::GetListInputName());
        ProxyList result;
        if (!list.second.empty()) {
            const ProxyList& items = list.second;
            // All indices first (-1 where no item is), then the items (see Gathered).
            IntegerList picks;
            picks.reserve(pattern.second.size());
            for (const ObjectProxy* entry : pattern.second) {
                // Deliberate null test: a null index stands for no item, not for 0.
                const int index = entry->isNull ? -1 : IntegerValue(entry);
                picks.push_back(index >= 0 && static_cast<std::size_t>(index) < items.size() ? index : -1);
            }
            result = Gathered(items, picks, [&] { return ObjectProxyUtility::GetNull(items.front()); });
        }
        AddOutput(helper, T::GetResultingListOutputName(), std::move(result));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(MergePatternNodeLogic)

} // namespace Korvel::ListManagement
