// Loading a plug-in runs its static initialisers, which hand the host its
// catalogue and its initialiser functions; the host then calls those.
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

#include <dlfcn.h>

namespace Korvel::Runtime {

Plugin::Plugin(const std::string& path) : path_(path)
{
    Registry& registry = Registry::Get();
    registry.ClearEvents();
    registry.SetLoading(this);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    registry.SetLoading(nullptr);
    if (!handle_) {
        const char* why = dlerror();
        throw LoadError("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
    }
    try {
        RunInitializers();
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

Plugin::~Plugin()
{
    if (handle_) dlclose(handle_);
}

void Plugin::RunInitializers()
{
    for (auto function : Registry::Get().InitializersOf(this)) function();
}

} // namespace Korvel::Runtime
