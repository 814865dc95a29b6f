// RemoveDuplicates: keeps the first item of every group of similar items of
// `ListInput`, at its first position, on `ListOutput`. Similarity is the
// host's; nulls and nested lists are compared like any other item. Empty
// list: no output.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class RemoveDuplicatesNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = RemoveDuplicatesNodeTemplate;
        const PortInput list = ReadInput(helper, T::GetListInputInputName());
        if (list.second.empty()) return;
        // Similarity has no hash or order, so each item is compared with the
        // items kept so far, oldest first, up to the first similar one.
        ProxyList kept;
        for (ObjectProxy* item : list.second) {
            bool duplicate = false;
            for (const ObjectProxy* earlier : kept)
                if (ObjectProxyUtility::IsSimilar(earlier, item)) {
                    duplicate = true;
                    break;
                }
            if (!duplicate) kept.push_back(item);
        }
        AddOutput(helper, T::GetListOutputOutputName(), std::move(kept));
    }

    ~RemoveDuplicatesNodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(RemoveDuplicatesNodeLogic)

} // namespace Korvel::ListManagement
