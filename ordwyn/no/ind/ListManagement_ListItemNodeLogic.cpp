// ListItem: the items of `list` at the zero-based positions on `Index`, in
// the order of the positions (repeats kept), as one `OutputItem` list of
// the very proxies that arrived. `IsWrap` (true when unconnected) folds a
// position at or past the end back with modulo; without it such a position
// is an error on `IsWrap` and nothing is output, not even the items found
// before it. A negative position is skipped silently. An empty `list` gives
// an empty output and reads no position. Values are read as the host reads
// them, nulls included (a null position is 0, a null flag false).
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kIndexDoesNotExist{"Prompt1", "The index does not exist", "ListManagement->ListItem Node"};
} // namespace

class ListItemNodeLogic : public INodeLogic {
    using T = ListItemNodeTemplate;

public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetlistInputName());
        const PortInput indices = ReadInput(helper, T::GetIndexInputName());
        const PortInput isWrap = ReadInput(helper, T::GetIsWrapInputName());
        if (list.second.empty()) {
            AddOutput(helper, T::GetOutputItemOutputName(), {});
            return;
        }
        const int n = static_cast<int>(list.second.size());
        const ObjectProxy* wrapValue = FirstProxy(isWrap);
        const bool wrap = wrapValue ? BooleanValue(wrapValue) : true;

        // All positions first, then the items: on long lists the list then
        // stays in the cache while it is read at random places, rather than
        // being pushed out by the stream of position proxies.
        IntegerList picks;
        picks.reserve(indices.second.size());
        for (const ObjectProxy* position : indices.second) {
            int i = IntegerValue(position);
            if (i >= n) {
                if (!wrap) {
                    ReportPortError(helper, T::GetIsWrapInputName(), __FILE__, kIndexDoesNotExist);
                    return;
                }
                i %= n; // i >= n >= 1: no overflow, and 0 <= i < n
            }
            if (i >= 0) picks.push_back(i);
        }
        AddOutput(helper, T::GetOutputItemOutputName(), Picked(list.second, picks));
    }

    // No port has a default: an absent position picks nothing and an absent
    // flag wraps, which Execute decides for itself.
    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput& port) const override
    {
        if (port.first == T::GetIndexInputName()) return;
        if (port.first == T::GetIsWrapInputName()) return;
    }

    ~ListItemNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ListItemNodeLogic)

} // namespace Korvel::ListManagement
