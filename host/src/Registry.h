#pragma once
// The host's registries: initialiser functions handed over at load,
// message catalogues, node logics by template, and the template catalogue.
#include "TemplateCatalog.h"

#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/System.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Korvel::Runtime {

// What the exception in flight is, for a message: "it threw TYPE: WHAT" for
// a std::exception, "it threw an exception of type TYPE" for anything else.
// Call it in a catch block only. Control characters of the text are escaped
// and a long text is cut, so that the message stays one line.
std::string ThrownText();

// Names the plug-in whose start-up runs on this thread while it lives, so
// that a refused registration can say where it came from.
class LoadingPlugin {
public:
    // `inLoader`: the system loader runs the plug-in's static initialisers
    // meanwhile, and an exception cannot cross it (it would end the process).
    explicit LoadingPlugin(const std::string& path, bool inLoader = false);
    ~LoadingPlugin();
    LoadingPlugin(const LoadingPlugin&) = delete;
    LoadingPlugin& operator=(const LoadingPlugin&) = delete;
    // The path of that plug-in, or a phrase for the embedding program itself.
    static std::string Source();
    // Call in a catch block of a host call that a static initialiser makes:
    // while the loader runs them, the failure in flight is kept for the load
    // to throw once the loader has returned (true); otherwise false, and the
    // caller rethrows.
    static bool Defer();
    // Whether the loader is running this thread's plug-in's initialisers.
    static bool InLoader() noexcept;
    // The first failure deferred during the load, or null.
    const std::string* Failure() const noexcept { return failed_ ? &failure_ : nullptr; }
    void LeaveLoader() noexcept { inLoader_ = false; }

private:
    const std::string& path_;
    LoadingPlugin* previous_;
    bool inLoader_;
    bool failed_ = false;
    std::string failure_;
};

// The loaded object (a link map) that holds `address`, or null.
const void* ObjectHolding(const void* address) noexcept;

class LogicLease;

class Registry {
public:
    static Registry& Get();

    void AddInitializer(System::LibraryInitializer::Function function);
    void RemoveInitializer(System::LibraryInitializer::Function function);
    // The initialiser functions that the loaded object `owner` handed over.
    std::vector<System::LibraryInitializer::Function> InitializersOf(const void* owner);

    void AddCatalogue(const std::string& name);
    std::vector<std::string> Catalogues();

    // A logic belongs to the loaded object that holds its class's code.
    void RegisterLogic(const Rule::Identifier& id, Rule::INodeLogic* logic);
    // Waits until no evaluation uses the logic any more.
    void WithdrawLogic(const Rule::Identifier& id, Rule::INodeLogic* logic);
    Rule::INodeLogic* FindLogic(const Rule::Identifier& id);
    // The logic, held for the lease's life: an unload waits for it.
    LogicLease LeaseLogic(const Rule::Identifier& id);
    std::vector<Rule::Identifier> RegisteredTemplates();

    // Before `owner` is unmapped: its logics are no longer found, and the
    // call returns once no evaluation uses one. Reopen undoes it (for an
    // object that stayed mapped).
    void Close(const void* owner);
    void Reopen(const void* owner);

    void ClearEvents();
    void AddEvent(std::string event);
    std::vector<std::string> Events();

    TemplateCatalog& Catalog() noexcept { return catalog_; }

private:
    friend class LogicLease;
    struct Initializer {
        System::LibraryInitializer::Function function;
        const void* owner;
    };
    struct Logic {
        Rule::Identifier id;
        Rule::INodeLogic* logic;
        std::string source; // the plug-in that registered it
        const void* owner;  // the loaded object that holds its code
        std::atomic<std::size_t> users{0}; // leases held
        // Withdrawn while its plug-in unloads: hidden already (closing_), it
        // leaves the list with the others of its plug-in once the unload is
        // done (Reopen). Its logic is gone: never leased.
        std::atomic<bool> withdrawn{false};
    };
    Logic* FindLocked(const Rule::Identifier& id);
    // Waits on released_ until `done`, `lock` holding mutex_, counted in
    // waiting_ meanwhile.
    template <class Done> void WaitLocked(std::unique_lock<std::mutex>& lock, Done done)
    {
        waiting_.fetch_add(1);
        released_.wait(lock, done);
        waiting_.fetch_sub(1);
    }
    bool InUse(const void* owner) const;
    void Release(Logic* logic) noexcept;

    std::mutex mutex_;
    // Leases find their logic under this one, shared, and count themselves
    // in the entry: a node run takes no exclusive lock, which every thread
    // running nodes would queue on. Whatever changes logics_ or closing_
    // holds mutex_ and this one exclusively.
    std::shared_mutex lookup_;
    std::condition_variable released_;
    // Threads waiting (under mutex_) for leases to end: a lease's end wakes
    // them only when there are some.
    std::atomic<std::size_t> waiting_{0};
    std::vector<Initializer> initializers_;
    std::vector<std::string> catalogues_;
    std::vector<std::unique_ptr<Logic>> logics_; // registration order; a leased one outlives its withdrawal
    std::set<const void*> closing_;
    std::vector<std::string> events_;
    TemplateCatalog catalog_;
};

class LogicLease {
public:
    LogicLease() = default;
    LogicLease(LogicLease&& other) noexcept : logic_(other.logic_) { other.logic_ = nullptr; }
    LogicLease& operator=(LogicLease&&) = delete;
    ~LogicLease()
    {
        if (logic_) Registry::Get().Release(logic_);
    }
    Rule::INodeLogic* operator->() const noexcept { return logic_->logic; }
    explicit operator bool() const noexcept { return logic_ != nullptr; }
    // The plug-in that registered the logic ("the plug-in PATH", "the program").
    const std::string& Source() const noexcept { return logic_->source; }

private:
    friend class Registry;
    explicit LogicLease(Registry::Logic* logic) noexcept : logic_(logic) {}
    Registry::Logic* logic_ = nullptr;
};

} // namespace Korvel::Runtime
