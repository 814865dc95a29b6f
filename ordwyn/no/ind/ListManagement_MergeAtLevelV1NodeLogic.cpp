// MergeAtLevelV1: MergeAtLevel's behaviour on its own template, with no
// default value of its own for `Level` or any other port (an absent level
// reads as 1).
#include "ListManagement_MergeAtLevelNodeLogic.h"

namespace Korvel::ListManagement {

class MergeAtLevelV1NodeLogic final
    : public MergeAtLevelLogic<MergeAtLevelV1NodeTemplate, LeavesDefaultsUnchanged<ListNode>> {};

ORDWYN_REGISTER_NODE_LOGIC(MergeAtLevelV1NodeLogic)

} // namespace Korvel::ListManagement
