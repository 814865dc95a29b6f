// MergeV1: Merge with the family's ports visited in the node's port order
// (the template's ports first, then the added ones as the node holds them)
// rather than by name. Everything else is Merge's.
#include "ListManagement_MergeNodeLogic.h"

namespace Korvel::ListManagement {

class MergeV1NodeLogic final : public MergeLogic<MergeV1NodeTemplate, PortOrder::NodeOrder> {};

ORDWYN_REGISTER_NODE_LOGIC(MergeV1NodeLogic)

} // namespace Korvel::ListManagement
