// Library start-up: the message catalogue is registered before any node.
#include "Catalogue.h"

namespace {
// Trivially destructible: the catalogue stays registered after unload.
__attribute__((init_priority(Korvel::ListManagement::kFirstInitPriority)))
Korvel::System::L10N::LibraryRegistrant catalogue("libordwyn");
} // namespace
