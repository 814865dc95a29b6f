// ListItemV1: one item of `list` per execution, at that execution's `Index`
// value (zero-based), as the very proxy that arrived. `IsWrap` (true when
// the execution has no value for it) folds a position at or past the end
// back with modulo; without it such a position is a warning on `IsWrap` and
// that execution outputs nothing. A negative position outputs nothing and
// says nothing. An empty `list` outputs nothing. An execution without an
// `Index` value reads position 0, as the host reads a missing integer. No
// port has a default.
#include "ListManagement_ListItemNodeLogic.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kIndexDoesNotExist{"ListItemV1NodeLogic::Execute", "The index does not exist",
                                         "ListManagement->ListItem Node"};
} // namespace

class ListItemV1NodeLogic final : public ListItemLogic<ListItemV1NodeTemplate, SingularNode> {
    using T = ListItemV1NodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        // Read in place: one execution reads one item, however long the list.
        const ProxyList& items = HeldItems(data->GetCompositeProxyFromInputMap(PortName<&T::GetlistInputName>()));
        if (items.empty()) return true;

        const int position = IntegerOr(data->GetProxyFromInputMap(PortName<&T::GetIndexInputName>()), 0);
        const bool wrap = BooleanOr(data->GetProxyFromInputMap(PortName<&T::GetIsWrapInputName>()), true);
        const int at = Landing(position, static_cast<int>(items.size()), wrap);
        if (at == kPastEnd) {
            ReportPortWarning(data->GetHelper(), PortName<&T::GetIsWrapInputName>(), __FILE__, kIndexDoesNotExist);
            return true;
        }
        if (at == kNegative) return true;

        // Read before the map is made: on a long list the read waits for
        // memory, and the making goes on meanwhile.
        ObjectProxy* const item = items[static_cast<std::size_t>(at)];
        ProxyMap outputs;
        outputs.emplace(PortName<&T::GetOutputItemOutputName>(), item);
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ListItemV1NodeLogic)

} // namespace Korvel::ListManagement
