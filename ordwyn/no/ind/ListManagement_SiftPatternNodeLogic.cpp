// SiftPattern: splits `InputList` into `List1` (items whose entry of
// `SiftPattern` is 0 or null) and `List2` (entry 1), the pattern repeated as
// often as the list needs. Both outputs keep the input's length: where one
// receives the item, the other receives the item's null. An empty pattern
// reads as 0 everywhere (every item to `List1`). A reached entry other than
// 0, 1 or null: an error on `SiftPattern` and neither output; entries beyond
// the list are not read. Empty list: both outputs, empty.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kSiftIndexError{"SiftIndexError",
                                      "Invalid Sift Pattern. Sift Pattern must consist of either 0 or 1.",
                                      "ListManagement->SiftPattern"};
} // namespace

class SiftPatternNodeLogic final : public ListNode {
    using T = SiftPatternNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetInputListInputName());
        const PortInput pattern = ReadInput(helper, T::GetSiftPatternInputName());
        const ProxyList& items = list.second;
        const ProxyList& entries = pattern.second;
        ProxyList first, second;
        first.reserve(items.size());
        second.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            ObjectProxy* item = items[i];
            // No entry reads as 0, as the host reads a null one.
            const int choice = entries.empty() ? 0 : IntegerValue(entries[i % entries.size()]);
            if (choice == 1) {
                first.push_back(ObjectProxyUtility::GetNull(item));
                second.push_back(item);
            } else if (choice == 0) {
                first.push_back(item);
                second.push_back(ObjectProxyUtility::GetNull(item));
            } else {
                ReportPortError(helper, T::GetSiftPatternInputName(), __FILE__, kSiftIndexError);
                return;
            }
        }
        AddOutput(helper, T::GetList1OutputName(), std::move(first));
        AddOutput(helper, T::GetList2OutputName(), std::move(second));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(SiftPatternNodeLogic)

} // namespace Korvel::ListManagement
