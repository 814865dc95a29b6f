// ReplaceItems: puts the `Item` proxies into `List` at the zero-based
// positions of `Indices`, one item per non-null index, starting again at the
// first item when there are more indices than items; a later index at the
// same position wins. `Wrap` (its first proxy) folds indices beyond the end
// back into the list; without it they are an error, and a negative index is
// always one. Empty `List`, `Indices` or `Item`: `List` passes through
// unchanged, no message. More items than indices (nulls counted): an error on
// `Item`. After any error there is no output, not even the replacements made
// before the offending index.
#include "ListManagement_ReplaceItemsNodeLogic.h"

#include <cstddef>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kNegativeIndex{"NegativeIndexError", "Invalid index value provided. Provide positive index value",
                                     "ListManagement->Node->ReplaceItems"};
constexpr MessageText kIndexBeyondList{"IndexError", "Invalid index value provided. Consider using 'Wrap' option.",
                                       "ListManagement->Node->ReplaceItems"};
} // namespace

bool ReplacementPositions(NodeExecutionHelper* helper, const ProxyList& indices, std::size_t length, bool wrap,
                          const UString& indicesPort, const char* sourceFile, IntegerList& positions)
{
    positions.reserve(indices.size());
    for (const ObjectProxy* index : indices) {
        if (index->isNull) continue; // deliberate: a null index is skipped, not read as 0
        const int position = IntegerValue(index);
        if (position < 0) {
            ReportPortError(helper, indicesPort, sourceFile, kNegativeIndex);
            return false;
        }
        std::size_t at = static_cast<std::size_t>(position);
        if (wrap) {
            at %= length;
        } else if (at >= length) {
            ReportPortError(helper, indicesPort, sourceFile, kIndexBeyondList);
            return false;
        }
        positions.push_back(static_cast<int>(at)); // at <= position: an int
    }
    return true;
}

class ReplaceItemsNodeLogic final : public ReplaceItemsLogic<ReplaceItemsNodeTemplate, ListNode> {
public:
    ReplaceItemsNodeLogic() noexcept : ReplaceItemsLogic(__FILE__) {}
};

ORDWYN_REGISTER_NODE_LOGIC(ReplaceItemsNodeLogic)

} // namespace Korvel::ListManagement
