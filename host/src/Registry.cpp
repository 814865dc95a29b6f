#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace Korvel::Runtime {

const void* ObjectHolding(const void* address) noexcept
{
    Dl_info info;
    void* object = nullptr;
    if (!dladdr1(address, &info, &object, RTLD_DL_LINKMAP)) return nullptr;
    return object;
}

Registry& Registry::Get()
{
    // Never destroyed: plug-ins may withdraw registrations while the
    // process is shutting down.
    static auto* registry = new Registry();
    return *registry;
}

// The owner is looked up before the lock is taken: the loader's own lock is
// held while a plug-in's static initialisers run, so taking it under ours
// could deadlock against a load.
void Registry::AddInitializer(System::LibraryInitializer::Function function)
{
    const void* owner = ObjectHolding(reinterpret_cast<const void*>(function));
    std::lock_guard lock(mutex_);
    initializers_.push_back({function, owner});
    events_.push_back("initializer");
}

void Registry::RemoveInitializer(System::LibraryInitializer::Function function)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(initializers_.rbegin(), initializers_.rend(),
                           [&](const Initializer& i) { return i.function == function; });
    if (it != initializers_.rend()) initializers_.erase(std::next(it).base());
}

std::vector<System::LibraryInitializer::Function> Registry::InitializersOf(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::vector<System::LibraryInitializer::Function> functions;
    if (!owner || closing_.contains(owner)) return functions;
    for (const Initializer& i : initializers_)
        if (i.owner == owner) functions.push_back(i.function);
    return functions;
}

void Registry::AddCatalogue(const std::string& name)
{
    std::lock_guard lock(mutex_);
    events_.push_back("catalogue " + name);
    if (std::find(catalogues_.begin(), catalogues_.end(), name) == catalogues_.end()) catalogues_.push_back(name);
}

std::vector<std::string> Registry::Catalogues()
{
    std::lock_guard lock(mutex_);
    return catalogues_;
}

void Registry::RegisterLogic(const Rule::Identifier& id, Rule::INodeLogic* logic)
{
    std::string source = LoadingPlugin::Source();
    if (!logic) throw LoadError(source + " registers a null node logic for " + id.GetName());
    // The object's virtual table lies in the code that an unload unmaps.
    const void* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(logic), sizeof table);
    const void* owner = ObjectHolding(table);
    std::lock_guard lock(mutex_);
    for (const auto& entry : logics_)
        if (entry->id == id && !entry->withdrawn.load(std::memory_order_relaxed))
            throw LoadError(source + " registers a second node logic for " + id.GetName() + ", which " + entry->source +
                            " already serves");
    auto entry = std::make_unique<Logic>();
    entry->id = id;
    entry->logic = logic;
    entry->source = std::move(source);
    entry->owner = owner;
    {
        std::unique_lock change(lookup_);
        logics_.push_back(std::move(entry));
    }
    events_.push_back("register " + id.GetName());
}

void Registry::WithdrawLogic(const Rule::Identifier& id, Rule::INodeLogic* logic)
{
    std::unique_lock lock(mutex_);
    auto it = std::find_if(logics_.begin(), logics_.end(), [&](const auto& entry) {
        return entry->id == id && entry->logic == logic && !entry->withdrawn.load(std::memory_order_relaxed);
    });
    if (it == logics_.end()) return;
    if (closing_.contains((*it)->owner)) {
        // Its plug-in unloads: Close hid the logic from every reader and
        // waited for its runs. Erasing the entries of the plug-in one by one
        // would take the lookup lock exclusively once per logic, each time
        // waiting out the readers of every running thread; Reopen erases
        // them all under one hold.
        (*it)->withdrawn.store(true, std::memory_order_relaxed);
        return;
    }
    std::unique_ptr<Logic> withdrawn;
    {
        // The entry is taken out and erased under one exclusive hold: a
        // reader holding the lookup shared must never meet it emptied.
        std::unique_lock change(lookup_);
        withdrawn = std::move(*it);
        logics_.erase(it);
    }
    // Unloads through Plugin have waited already (Close); this covers a
    // registrar destroyed any other way.
    WaitLocked(lock, [&] { return withdrawn->users.load() == 0; });
}

Registry::Logic* Registry::FindLocked(const Rule::Identifier& id)
{
    for (const auto& entry : logics_)
        if (entry->id == id && !entry->withdrawn.load(std::memory_order_relaxed))
            return closing_.empty() || !closing_.contains(entry->owner) ? entry.get() : nullptr;
    return nullptr;
}

Rule::INodeLogic* Registry::FindLogic(const Rule::Identifier& id)
{
    std::shared_lock lock(lookup_);
    Logic* entry = FindLocked(id);
    return entry ? entry->logic : nullptr;
}

LogicLease Registry::LeaseLogic(const Rule::Identifier& id)
{
    // Counted while the lookup lock is held: a Close or a withdrawal that
    // comes after sees the count, and one that came before left the entry
    // unfound.
    std::shared_lock lock(lookup_);
    Logic* entry = FindLocked(id);
    if (!entry) return {};
    entry->users.fetch_add(1);
    return LogicLease(entry);
}

void Registry::Release(Logic* logic) noexcept
{
    // The count falls before the waiters are read, and a waiter counts
    // itself before it reads the leases: one of the two sees the other.
    logic->users.fetch_sub(1);
    if (waiting_.load() == 0) return;
    std::lock_guard lock(mutex_);
    released_.notify_all();
}

std::vector<Rule::Identifier> Registry::RegisteredTemplates()
{
    std::lock_guard lock(mutex_);
    std::vector<Rule::Identifier> ids;
    for (const auto& entry : logics_)
        if (!closing_.contains(entry->owner) && !entry->withdrawn.load(std::memory_order_relaxed)) ids.push_back(entry->id);
    return ids;
}

bool Registry::InUse(const void* owner) const
{
    return std::any_of(logics_.begin(), logics_.end(),
                       [&](const auto& entry) { return entry->owner == owner && entry->users.load() != 0; });
}

void Registry::Close(const void* owner)
{
    std::unique_lock lock(mutex_);
    {
        std::unique_lock change(lookup_);
        closing_.insert(owner);
    }
    WaitLocked(lock, [&] { return !InUse(owner); });
}

void Registry::Reopen(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::unique_lock change(lookup_);
    closing_.erase(owner);
    std::erase_if(logics_, [](const auto& entry) { return entry->withdrawn.load(std::memory_order_relaxed); });
}

std::string ThrownText()
{
    std::string type = "unknown";
    if (const std::type_info* thrown = abi::__cxa_current_exception_type()) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status),
                                                        std::free);
        type = status == 0 && readable ? readable.get() : thrown->name();
    }
    std::string what;
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        return "it threw an exception of type " + type;
    }
    // A plug-in's text: one line, of a bounded length.
    constexpr std::size_t kLongest = 1000;
    std::string text = "it threw " + type + ": ";
    for (std::size_t i = 0; i < what.size() && i < kLongest; ++i) {
        const unsigned char c = static_cast<unsigned char>(what[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    if (what.size() > kLongest) text += "...";
    return text;
}

namespace {
thread_local LoadingPlugin* loadingPlugin = nullptr;
} // namespace

LoadingPlugin::LoadingPlugin(const std::string& path, bool inLoader)
    : path_(path), previous_(loadingPlugin), inLoader_(inLoader)
{
    loadingPlugin = this;
}
LoadingPlugin::~LoadingPlugin() { loadingPlugin = previous_; }
std::string LoadingPlugin::Source() { return loadingPlugin ? "the plug-in " + loadingPlugin->path_ : "the program"; }
bool LoadingPlugin::InLoader() noexcept { return loadingPlugin && loadingPlugin->inLoader_; }

bool LoadingPlugin::Defer()
{
    LoadingPlugin* loading = loadingPlugin;
    if (!loading || !loading->inLoader_) return false;
    if (loading->failed_) return true; // the first failure is the one told
    try {
        throw;
    } catch (const LoadError& e) {
        loading->failure_ = e.what(); // names the plug-in already
    } catch (...) {
        loading->failure_ = "the plug-in " + loading->path_ + " failed in a static initialiser: " + ThrownText();
    }
    loading->failed_ = true;
    return true;
}

void Registry::ClearEvents()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

void Registry::AddEvent(std::string event)
{
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> Registry::Events()
{
    std::lock_guard lock(mutex_);
    return events_;
}

} // namespace Korvel::Runtime
