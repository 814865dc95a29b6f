// DuplicateData: repeats the items of `Data` `Number` times, the whole list
// as a block when `Order` is true, each item in place when it is false. A
// nested list or a null is one item. A `Number` or `Order` that is missing
// (empty port or null first value) hands `Data` on unchanged; a `Number` of
// 0 or less, or an empty `Data`, gives an empty output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
// The first proxy of a port when it is there and not null.
const ObjectProxy* Parameter(const PortInput& port)
{
    const ObjectProxy* value = FirstProxy(port);
    return value && !value->isNull ? value : nullptr;
}
} // namespace

class DuplicateDataNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = DuplicateDataNodeTemplate;
        PortInput data = ReadInput(helper, T::GetDataInputName());
        const PortInput number = ReadInput(helper, T::GetNumberInputName());
        const PortInput order = ReadInput(helper, T::GetOrderInputName());
        const ObjectProxy* numberValue = Parameter(number);
        const ObjectProxy* orderValue = Parameter(order);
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

    ~DuplicateDataNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(DuplicateDataNodeLogic)

} // namespace Korvel::ListManagement
