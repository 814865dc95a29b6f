// ResizeList: a list of `NewSize` items made by repeating the items of
// `List` cyclically (a smaller size keeps the first items), once per size.
// The result is a new list typed like the input list. An empty input list,
// or a negative size, is a warning on the node; the output is then still
// there, an empty list. A size of 0 gives an empty list without a warning; a
// missing size counts as 0.
#include "Toolkit.h"

#include <algorithm>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kListEmpty{"ListManagement::ResizeListNodeLogic::Execute", "List to resize is empty.",
                                 "ListManagement_ResizeListNodeLogic"};
constexpr MessageText kSizeNegative{"ListManagement::ResizeListNodeLogic::Execute2",
                                    "Invalid new size. New size must be greater than zero.",
                                    "ListManagement_ResizeListNodeLogic"};
} // namespace

class ResizeListNodeLogic final : public SingularNode {
    using T = ResizeListNodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        CompositeObjectProxy* list = data->GetCompositeProxyFromInputMap(T::GetListInputName());
        if (!list) return true; // the host always gives a list port its list
        // Read in place: an execution's work is its output, not the list's length.
        const ProxyList& items = HeldItems(list);
        const ObjectProxy* sizeValue = data->GetProxyFromInputMap(T::GetNewSizeInputName());
        const int size = IntegerOr(sizeValue, 0);
        NodeExecutionHelper* helper = data->GetHelper();

        CompositeObjectProxy* result = Rule::Factory::CreateCompositeObjectProxy(helper, list->GetIdentifier());
        ProxyMap outputs;
        outputs.emplace(T::GetListOutputName(), result);

        if (items.empty()) {
            ReportWarning(helper, __FILE__, kListEmpty);
        } else if (size < 0) {
            ReportWarning(helper, __FILE__, kSizeNegative);
        } else if (size > 0) {
            const auto total = static_cast<std::size_t>(size);
            ProxyList resized;
            resized.reserve(total);
            // Whole copies of the list, then the first items of one more.
            while (resized.size() < total) {
                const std::size_t take = std::min(items.size(), total - resized.size());
                resized.insert(resized.end(), items.begin(), items.begin() + static_cast<std::ptrdiff_t>(take));
            }
            result->Set(std::move(resized));
        }
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(ResizeListNodeLogic)

} // namespace Korvel::ListManagement
