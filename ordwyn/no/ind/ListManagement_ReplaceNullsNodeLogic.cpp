// ReplaceNulls: fills the null items of `Items` with the `Replacements`
// proxies, taken in turn and cyclically, on `Item`, and the number of nulls
// filled as a new integer on `Count`. Both outputs always come, `Item` first:
// empty `Items` gives an empty `Item` and 0; no replacements leave the nulls
// in place and give 0.
#include "Toolkit.h"

#include <cstddef>
#include <cstdint>

namespace Korvel::ListManagement {

class ReplaceNullsNodeLogic final : public ListNode {
    using T = ReplaceNullsNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput items = ReadInput(helper, T::GetItemsInputName());
        const PortInput replacements = ReadInput(helper, T::GetReplacementsInputName());
        // Unsigned, so that the count wraps like a 32-bit integer instead of overflowing.
        std::uint32_t nulls = 0;
        if (!replacements.second.empty()) {
            const std::size_t fills = replacements.second.size();
            std::size_t next = 0;
            for (ObjectProxy*& item : items.second) {
                if (!ObjectProxyUtility::IsNull(item)) continue;
                ++nulls;
                item = replacements.second[next];
                if (++next == fills) next = 0;
            }
        }
        ObjectProxy* count = NewInteger(helper, static_cast<int>(nulls));
        AddOutput(helper, T::GetItemOutputName(), std::move(items.second));
        AddOutput(helper, T::GetCountOutputName(), {count});
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ReplaceNullsNodeLogic)

} // namespace Korvel::ListManagement
