// Start-up services: initialiser functions handed over at load, and the
// progress of a node's own long loops.
#include "Context.h"
#include "Registry.h"

#include "Korvel/System.h"

namespace Korvel::System {

LibraryInitializer::LibraryInitializer(Function function) : function_(function)
{
    // Made by a plug-in's static initialiser, inside the system loader.
    try {
        Runtime::Registry::Get().AddInitializer(function_);
    } catch (...) {
        if (!Runtime::LoadingPlugin::Defer()) throw;
    }
}

LibraryInitializer::~LibraryInitializer() { Runtime::Registry::Get().RemoveInitializer(function_); }

void Progress(std::size_t steps) { Runtime::Step(steps); }

} // namespace Korvel::System
