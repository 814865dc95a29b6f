// DuplicateData: repeats the items of `Data` `Number` times, the whole list
// as a block when `Order` is true, each item in place when it is false. A
// nested list or a null is one item. A `Number` or `Order` that is missing
// (empty port or null first value) hands `Data` on unchanged; a `Number` of
// 0 or less, or an empty `Data`, gives an empty output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class DuplicateDataNodeLogic final : public ListNode {
    using T = DuplicateDataNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput data = ReadInput(helper, T::GetDataInputName());
        const PortInput number = ReadInput(helper, T::GetNumberInputName());
        const PortInput order = ReadInput(helper, T::GetOrderInputName());
        // A null is "not given" here, not the host's 0 or false.
        const ObjectProxy* numberValue = FirstValue(number);
        const ObjectProxy* orderValue = FirstValue(order);
        if (!numberValue || !orderValue) return AddOutput(helper, T::GetOutputOutputName(), std::move(data.second));

        const int copies = IntegerValue(numberValue);
        const bool asBlock = BooleanValue(orderValue);
        const ProxyList& items = data.second;
        ProxyList result;
        if (copies >= 1 && !items.empty()) {
            // Counted in size_t: 2^31 - 1 copies of a long list overflow int.
            const auto times = static_cast<std::size_t>(copies);
            result.reserve(times * items.size());
            if (asBlock) {
                for (std::size_t c = 0; c < times; ++c) result.insert(result.end(), items.begin(), items.end());
            } else {
                for (ObjectProxy* item : items) result.insert(result.end(), times, item);
            }
        }
        AddOutput(helper, T::GetOutputOutputName(), std::move(result));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(DuplicateDataNodeLogic)

} // namespace Korvel::ListManagement
