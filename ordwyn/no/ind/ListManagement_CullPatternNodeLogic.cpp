// CullPattern: drops the items of `List` whose entry of `CullPattern` is
// true, the pattern repeated as often as the list needs; a null entry keeps
// its item. Entries beyond the list play no part. Empty list or empty
// pattern: no output at all and no message.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class CullPatternNodeLogic final : public ListNode {
    using T = CullPatternNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput pattern = ReadInput(helper, T::GetCullPatternInputName());
        const ProxyList& items = list.second;
        const ProxyList& entries = pattern.second;
        if (items.empty() || entries.empty()) return;
        ProxyList kept;
        kept.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!BooleanValue(entries[i % entries.size()])) kept.push_back(items[i]);
        }
        AddOutput(helper, T::GetCulledListOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(CullPatternNodeLogic)

} // namespace Korvel::ListManagement
