// Loading a plug-in runs its static initialisers, which hand the host its
// catalogue and its initialiser functions; the host then calls those.
//
// Loads and unloads take turns, so that each sees the registrations of the
// ones before it whole. An unload that unmaps a plug-in first stops its
// logics from being found and waits for the evaluations running one.
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace Korvel::Runtime {

namespace {

struct Loads {
    std::mutex mutex;
    std::map<const void*, std::size_t> live; // Plugin objects per loaded object
};

Loads& TheLoads()
{
    static auto* loads = new Loads(); // never destroyed, like the registry
    return *loads;
}

const void* ObjectOf(void* handle) noexcept
{
    void* object = nullptr;
    return dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 ? object : nullptr;
}

// With the loads' lock held. When no other Plugin holds the object, the
// close may unmap it: its evaluations end first.
void Close(Loads& loads, void* handle, const void* object)
{
    const bool last = object && !loads.live.contains(object);
    if (last) Registry::Get().Close(object);
    dlclose(handle);
    // Still mapped (held by another handle), or gone with its registrations.
    if (last) Registry::Get().Reopen(object);
}

} // namespace

Plugin::Plugin(const std::string& path) : path_(path)
{
    // dlopen looks a name without a slash up in the library search path,
    // and through an empty entry there in the working directory: a
    // plug-in is a file, named by its path.
    if (path.find('/') == std::string::npos)
        throw LoadError(path.empty() ? std::string("the plug-in path is empty")
                                     : "the plug-in '" + path + "' is not a path (for a file in the current folder, write ./" +
                                           path + ")");
    Loads& loads = TheLoads();
    std::lock_guard lock(loads.mutex);
    Registry& registry = Registry::Get();
    registry.ClearEvents();
    LoadingPlugin loading(path_);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw LoadError("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
    }
    const void* object = ObjectOf(handle_);
    try {
        RunInitializers();
    } catch (...) {
        Close(loads, handle_, object);
        throw;
    }
    ++loads.live[object];
}

Plugin::~Plugin()
{
    if (!handle_) return;
    Loads& loads = TheLoads();
    std::lock_guard lock(loads.mutex);
    const void* object = ObjectOf(handle_);
    auto it = loads.live.find(object);
    if (it != loads.live.end() && --it->second == 0) loads.live.erase(it);
    Close(loads, handle_, object);
}

void Plugin::RunInitializers()
{
    LoadingPlugin loading(path_);
    for (auto function : Registry::Get().InitializersOf(ObjectOf(handle_))) function();
}

} // namespace Korvel::Runtime
