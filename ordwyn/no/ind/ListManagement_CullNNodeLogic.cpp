// CullN ("Remove at Frequency"): counting the items of `listBase` from 1,
// drops every item whose count is a multiple of `frequency` and passes the
// others on, in order, on `outputList`. A null frequency, or no frequency
// proxy at all, is 0 and removes nothing; a frequency larger than the list
// removes nothing. A negative frequency: an error on `frequency` and no
// output, whatever the list holds. Empty list: an empty output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kFrequencyNegative{"List Management::Remove at Frequency::FrequencyNegative",
                                         "The cull frequency cannot be negative!",
                                         "Quarrow Node -> Remove at Frequency -> FrequencyNegative"};
} // namespace

class CullNNodeLogic final : public ListNode {
    using T = CullNNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput list = ReadInput(helper, T::GetlistBaseInputName());
        const int frequency = FirstInteger(ReadInput(helper, T::GetfrequencyInputName()), 0);
        if (frequency < 0) {
            ReportPortError(helper, T::GetfrequencyInputName(), __FILE__, kFrequencyNegative);
            return;
        }
        if (frequency == 0) {
            // Nothing to remove; also keeps the counter from running unbounded.
            // Handed on whole: a long list is not copied once more.
            AddOutput(helper, T::GetoutputListOutputName(), std::move(list.second));
            return;
        }
        ProxyList kept;
        kept.reserve(list.second.size());
        int counter = 0;
        for (ObjectProxy* item : list.second) {
            if (++counter == frequency) {
                counter = 0;
                continue;
            }
            kept.push_back(item);
        }
        AddOutput(helper, T::GetoutputListOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(CullNNodeLogic)

} // namespace Korvel::ListManagement
