// ReplaceItemsV1: the revision of ReplaceItems, with the same ports and the
// same replacement (see ReplaceItems): `Item` proxies go in turn and
// cyclically to the non-null `Indices` positions of `List`, `Wrap` folds
// indices beyond the end back in. Empty `List`, `Indices` or `Item`: `List`
// passes through unchanged, no message. More items than indices: an error on
// `Item`; a refused index, an error on `Indices`. No output after an error.
// It supplies no default for any port: an unconnected `Wrap` reads as false.
#include "ListManagement_ReplaceItemsNodeLogic.h"

namespace Korvel::ListManagement {

class ReplaceItemsV1NodeLogic final
    : public ReplaceItemsLogic<ReplaceItemsV1NodeTemplate, LeavesDefaultsUnchanged<ListNode>> {
public:
    ReplaceItemsV1NodeLogic() noexcept : ReplaceItemsLogic(__FILE__) {}
};

ORDWYN_REGISTER_NODE_LOGIC(ReplaceItemsV1NodeLogic)

} // namespace Korvel::ListManagement
