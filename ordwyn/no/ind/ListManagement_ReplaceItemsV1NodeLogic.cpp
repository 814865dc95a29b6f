// ReplaceItemsV1: the revision of ReplaceItems, with the same ports and the
// same replacement (ReplaceAtIndices): `Item` proxies go in turn and
// cyclically to the non-null `Indices` positions of `List`, `Wrap` folds
// indices beyond the end back in. Empty `List`, `Indices` or `Item`: `List`
// passes through unchanged, no message. More items than indices: an error on
// `Item`; the index errors are ReplaceItems' own, on its `Indices` port. No
// output after an error. It supplies no default for any port: an unconnected
// `Wrap` reads as false.
#include "ListManagement_ReplaceItemsNodeLogic.h"

namespace Korvel::ListManagement {

class ReplaceItemsV1NodeLogic : public INodeLogic {
public:
    using T = ReplaceItemsV1NodeTemplate;

    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        ExecuteReplaceItems<T>(helper, __FILE__);
    }

    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput& port) const override
    {
        // Wrap is the one port a default was ever considered for; it gets
        // none either, so the port goes back exactly as it came.
        if (port.first == T::GetWrapInputName()) return;
    }

    ~ReplaceItemsV1NodeLogic() override = default;
};

ORDWYN_REGISTER_NODE_LOGIC(ReplaceItemsV1NodeLogic)

} // namespace Korvel::ListManagement
