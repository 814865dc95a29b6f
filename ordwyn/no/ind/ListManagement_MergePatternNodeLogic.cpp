// MergePattern: `ResultingList` holds, for each item of `Pattern` in order,
// the `List` item at that 0-based index; one output item per pattern item,
// and an index may repeat. A null, negative or too large index gives a null
// standing for the first `List` item. Empty `Pattern`: an error on that port
// and no output. Empty `List`: an empty `ResultingList`, no message.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class MergePatternNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = MergePatternNodeTemplate;
        static constexpr MessageText kPatternEmpty{"List Management::MergePattern::PatternEmpty",
                                                   "The Pattern list can not be empty!",
                                                   "Quarrow Node -> MergePattern -> PatternEmpty"};
        const PortInput pattern = ReadInput(helper, T::GetPatternInputName());
        if (pattern.second.empty()) {
            ReportPortError(helper, T::GetPatternInputName(), __FILE__, kPatternEmpty);
            return;
        }
        const PortInput list = ReadInput(helper, T::GetListInputName());
        ProxyList result;
        if (!list.second.empty()) {
            const ProxyList& items = list.second;
            // All indices first (-1 where no item is), then the items: on long
            // lists the list then stays in the cache while it is read at random
            // places, rather than being pushed out by the stream of pattern proxies.
            IntegerList picks;
            picks.reserve(pattern.second.size());
            for (const ObjectProxy* entry : pattern.second) {
                const int index = entry->isNull ? -1 : IntegerValue(entry);
                picks.push_back(index >= 0 && static_cast<std::size_t>(index) < items.size() ? index : -1);
            }
            result.reserve(picks.size());
            for (std::size_t k = 0; k < picks.size(); ++k) {
                if (k + kPrefetchDistance < picks.size() && picks[k + kPrefetchDistance] >= 0)
                    __builtin_prefetch(items.data() + picks[k + kPrefetchDistance]);
                const int index = picks[k];
                result.push_back(index >= 0 ? items[static_cast<std::size_t>(index)]
                                            : ObjectProxyUtility::GetNull(items.front()));
            }
        }
        AddOutput(helper, T::GetResultingListOutputName(), std::move(result));
    }

    ~MergePatternNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(MergePatternNodeLogic)

} // namespace Korvel::ListManagement
