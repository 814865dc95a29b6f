// SortList: sorts the integer keys of `keysList` in ascending order and puts
// the items of `values` in the same order, so the two stay aligned. The sort
// is stable: equal keys keep their input order, and a null key counts as 0.
// Values are never looked at. Outputs the key proxies themselves, then the
// value proxies. Empty keys, or keys and values of different lengths: an
// error on the node and no output.
#include "Toolkit.h"

#include <algorithm>
#include <vector>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kKeysEmpty{"SortListNodeLogic", "Input 'Sort List' is emtpy.", "List Management -> Sort List"};
constexpr MessageText kLengthsDiffer{"SortListNodeLogic1",
                                     "Input 'Sort List' size is not equal to Input 'Sync List' size.",
                                     "List Management -> Sort List"};
} // namespace

class SortListNodeLogic final : public ListNode {
    using T = SortListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput keys = ReadInput(helper, T::GetkeysListInputName());
        const PortInput values = ReadInput(helper, T::GetvaluesInputName());
        if (keys.second.empty()) return ReportError(helper, __FILE__, kKeysEmpty);
        if (keys.second.size() != values.second.size()) return ReportError(helper, __FILE__, kLengthsDiffer);

        struct Entry {
            int key;
            std::size_t position;
        };
        std::vector<Entry, Memory::SMAlloc<Entry>> order;
        order.reserve(keys.second.size());
        for (std::size_t i = 0; i < keys.second.size(); ++i) {
            order.push_back({IntegerValue(keys.second[i]), i});
        }
        // Stable by the positions as second key: an in-place sort, without
        // the stable sort's buffer outside the host's allocator.
        Pacer pacer;
        std::sort(order.begin(), order.end(), [&pacer](const Entry& a, const Entry& b) {
            pacer.Step();
            return a.key != b.key ? a.key < b.key : a.position < b.position;
        });

        ProxyList sortedKeys, sortedValues;
        sortedKeys.reserve(order.size());
        sortedValues.reserve(order.size());
        for (const Entry& entry : order) {
            sortedKeys.push_back(keys.second[entry.position]);
            sortedValues.push_back(values.second[entry.position]);
        }
        AddOutput(helper, T::GetkeysListOutputOutputName(), std::move(sortedKeys));
        AddOutput(helper, T::GetvaluesListOutputOutputName(), std::move(sortedValues));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(SortListNodeLogic)

} // namespace Korvel::ListManagement
