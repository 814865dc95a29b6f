// DeleteConsecutiveItemsV1: the revision of DeleteConsecutiveItems, with the
// same ports and behaviour: runs of similar neighbours of `ListInput`
// collapse to their first item (`ListOutput`), the number removed goes to
// `Count`, and `Wrap` true also compares the last item once with the first.
// It supplies no default for any port: an unconnected `Wrap` is false.
// Empty list: neither output.
#include "ListManagement_DeleteConsecutiveItemsNodeLogic.h"

namespace Korvel::ListManagement {

class DeleteConsecutiveItemsV1NodeLogic final
    : public DeleteConsecutiveItemsLogic<DeleteConsecutiveItemsV1NodeTemplate, LeavesDefaultsUnchanged<ListNode>> {};

ORDWYN_REGISTER_NODE_LOGIC(DeleteConsecutiveItemsV1NodeLogic)

} // namespace Korvel::ListManagement
