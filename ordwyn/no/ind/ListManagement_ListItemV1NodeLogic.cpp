// ListItemV1: one item of `list` per execution, at that execution's `Index`
// value (zero-based), as the very proxy that arrived. `IsWrap` (true when
// the execution has no value for it) folds a position at or past the end
// back with modulo; without it such a position is a warning on `IsWrap` and
// that execution outputs nothing. A negative position outputs nothing and
// says nothing. An empty `list` outputs nothing. An execution without an
// `Index` value reads position 0, as the host reads a missing integer.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kIndexDoesNotExist{"ListItemV1NodeLogic::Execute", "The index does not exist",
                                         "ListManagement->ListItem Node"};
} // namespace

class ListItemV1NodeLogic : public ISingularNodeLogic {
public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        using T = ListItemV1NodeTemplate;
        // Read in place: one execution reads one item, however long the list.
        const ProxyList& items = HeldItems(data->GetCompositeProxyFromInputMap(T::GetlistInputName()));
        if (items.empty()) return true;

        int i = Rule::IntegerObjectProxy::GetInteger(data->GetProxyFromInputMap(T::GetIndexInputName()));
        const ObjectProxy* wrapValue = data->GetProxyFromInputMap(T::GetIsWrapInputName());
        const bool wrap = wrapValue ? Rule::BooleanObjectProxy::GetBoolean(wrapValue) : true;
        const int n = static_cast<int>(items.size());
        if (i >= n) {
            if (!wrap) {
                ReportPortWarning(data->GetHelper(), T::GetIsWrapInputName(), __FILE__, kIndexDoesNotExist);
                return true;
            }
            i %= n; // i >= n >= 1: no overflow, and 0 <= i < n
        }
        if (i < 0) return true;

        ProxyMap outputs;
        outputs.emplace(T::GetOutputItemOutputName(), items[static_cast<std::size_t>(i)]);
        data->AddOutput(outputs);
        return true;
    }

    // No port has a default; ExecuteSingular decides what a missing value means.
    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput&) const override {}

    ~ListItemV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ListItemV1NodeLogic)

} // namespace Korvel::ListManagement
