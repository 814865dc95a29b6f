// Loading a plug-in runs its static initialisers, which hand the host its
// catalogue and its initialiser functions; the host then calls those.
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

#include <dlfcn.h>

namespace Korvel::Runtime {

Plugin::Plugin(const std::string& path) : path_(path)
{
    // dlopen looks a name without a slash up in the library search path,
    // and through an empty entry there in the working directory: a
    // plug-in is a file, named by its path.
    if (path.find('/') == std::string::npos)
        throw LoadError(path.empty() ? std::string("the plug-in path is empty")
                                     : "the plug-in '" + path + "' is not a path (for a file in the current folder, write ./" +
                                           path + ")");
    Registry& registry = Registry::Get();
    registry.ClearEvents();
    registry.SetLoading(this);
    LoadingPlugin loading(path_);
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
    LoadingPlugin loading(path_);
    for (auto function : Registry::Get().InitializersOf(this)) function();
}

} // namespace Korvel::Runtime
