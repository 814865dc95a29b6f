// Loading a plug-in runs its static initialisers, which hand the host its
// catalogue and its initialiser functions; the host then calls those.
//
// Loads and unloads take turns, so that each sees the registrations of the
// ones before it whole. An unload that unmaps a plug-in first stops its
// logics from being found and waits for the evaluations running one.
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <string>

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

// A plug-in's own global constructor that throws does so inside the system
// loader, which no exception may leave: the process ends there, whatever the
// host does. It ends naming the plug-in and what it threw, rather than with
// the C++ library's bare message.
std::terminate_handler previousHandler = nullptr;

[[noreturn]] void TerminateNamingThePlugin()
{
    if (LoadingPlugin::InLoader() && std::current_exception()) {
        std::string text = LoadingPlugin::Source() + " threw from a static initialiser, which the system loader cannot " +
                           "pass on: " + ThrownText() + "\n";
        // write(2): nothing of the C++ library's, which may be what failed.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(2, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        std::abort();
    }
    if (previousHandler) previousHandler();
    std::abort();
}

void NameThrowsInTheLoader()
{
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = std::set_terminate(TerminateNamingThePlugin); });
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
    NameThrowsInTheLoader();
    Registry& registry = Registry::Get();
    registry.ClearEvents();
    // The host's calls that the plug-in's static initialisers make keep a
    // failure for after the loader (an exception cannot cross it).
    LoadingPlugin loading(path_, true);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    loading.LeaveLoader();
    if (!handle_) {
        const char* why = dlerror();
        throw LoadError("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
    }
    const void* object = ObjectOf(handle_);
    // A plug-in that fails to start is unloaded again, taking whatever it
    // registered with it, and the failure names it.
    try {
        if (const std::string* failure = loading.Failure()) throw LoadError(*failure);
        RunInitializers();
    } catch (const LoadError&) {
        Close(loads, handle_, object);
        handle_ = nullptr;
        throw;
    } catch (abi::__forced_unwind&) {
        Close(loads, handle_, object);
        handle_ = nullptr;
        throw;
    } catch (...) {
        std::string failure = "the plug-in " + path + " failed in an initialiser function: " + ThrownText();
        Close(loads, handle_, object);
        handle_ = nullptr;
        throw LoadError(failure);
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
