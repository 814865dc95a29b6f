// ListItem: the items of `list` at the zero-based positions on `Index`, in
// the order of the positions (repeats kept), as one `OutputItem` list of
// the very proxies that arrived. `IsWrap` (true when unconnected) folds a
// position at or past the end back with modulo; without it such a position
// is an error on `IsWrap` and nothing is output, not even the items found
// before it. A negative position is skipped silently. An empty `list` gives
// an empty output and reads no position. Values are read as the host reads
// them, nulls included (a null position is 0, a null flag false). No port
// has a default: an absent position picks nothing and an absent flag wraps.
#include "ListManagement_ListItemNodeLogic.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kIndexDoesNotExist{"Prompt1", "The index does not exist", "ListManagement->ListItem Node"};
} // namespace

class ListItemNodeLogic final : public ListItemLogic<ListItemNodeTemplate, ListNode> {
    using T = ListItemNodeTemplate;

public:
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
        const bool wrap = FirstBoolean(isWrap, true);

        // All positions first, then the items (see Picked).
        IntegerList picks;
        picks.reserve(indices.second.size());
        for (const ObjectProxy* position : indices.second) {
            const int at = Landing(IntegerValue(position), n, wrap);
            if (at == kPastEnd) {
                ReportPortError(helper, T::GetIsWrapInputName(), __FILE__, kIndexDoesNotExist);
                return;
            }
            if (at != kNegative) picks.push_back(at);
        }
        AddOutput(helper, T::GetOutputItemOutputName(), Picked(list.second, picks));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ListItemNodeLogic)

} // namespace Korvel::ListManagement
