// RemoveDuplicates: keeps the first item of every group of similar items of
// `ListInput`, at its first position, on `ListOutput`. Similarity is the
// host's; nulls and nested lists are compared like any other item. Empty
// list: no output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class RemoveDuplicatesNodeLogic final : public ListNode {
    using T = RemoveDuplicatesNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputInputName());
        if (list.second.empty()) return;
        // Each item is compared with the items kept so far.
        ProxyList kept;
        SimilarityIndex index(list.second.size());
        ForEachProbe(index, list.second, [&](ObjectProxy* item) {
            if (FirstSimilar(index, item) != kNoMatch) return;
            index.Add(item);
            kept.push_back(item);
        });
        AddOutput(helper, T::GetListOutputOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(RemoveDuplicatesNodeLogic)

} // namespace Korvel::ListManagement
