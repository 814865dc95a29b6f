// WeaveV1: Weave with the family's lists numbered in the node's port order
// (the template's ports first, then the added ones as the node holds them)
// rather than by name. Everything else is Weave's.
#include "ListManagement_WeaveNodeLogic.h"

namespace Korvel::ListManagement {

class WeaveV1NodeLogic final : public WeaveLogic<WeaveV1NodeTemplate, PortOrder::NodeOrder> {};

ORDWYN_REGISTER_NODE_LOGIC(WeaveV1NodeLogic)

} // namespace Korvel::ListManagement
