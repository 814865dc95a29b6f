#include "Arena.h"
#include "Context.h"
#include "Execution.h"
#include "Messages.h"
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

#include "Korvel/Checking.h"

#include <cxxabi.h>

#include <atomic>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <unistd.h>

namespace Korvel::Runtime {

namespace {
std::size_t QuarterOfPhysicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return std::size_t(1) << 30;
    return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(size);
}

// In a catch block around a node's run: the host's own errors go on as they
// are; anything else the node threw, std::exception or not, becomes a
// NodeFailure naming the node and its plug-in. A BadRequest is the host's
// only when the inputs do hold a null pointer (then that one is told).
[[noreturn]] void RethrowFromNode(const UString& nodeName, const std::string& source, const std::vector<Port>& inputs)
{
    try {
        throw;
    } catch (const BadRequest&) {
        CheckNoNullPointers(inputs);
    } catch (const AssertionFailed&) {
        throw;
    } catch (const Interrupted&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw; // Memory::OutOfMemory among them
    } catch (const NodeFailure&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw; // a thread's cancellation
    } catch (...) {
    }
    throw NodeFailure("node '" + nodeName.str() + "' failed in " + source + ": " + ThrownText());
}

unsigned NextTag()
{
    static std::atomic<unsigned> next{1};
    unsigned tag = next.fetch_add(1);
    return tag == 0 ? next.fetch_add(1) : tag;
}
} // namespace

class Evaluation::Impl {
public:
    Budget budget; // declared first: the arena's blocks are charged to it
    Arena arena;
    Context Scope(unsigned tag = 0)
    {
        Step(&budget); // a document's values are made in a loop too
        return Quiet(tag);
    }
    // The same scope without a step, for what may not throw.
    Context Quiet(unsigned tag = 0) noexcept { return {&arena, &budget, tag}; }
};

Evaluation::Evaluation(std::size_t memoryLimit) : impl_(std::make_unique<Impl>())
{
    impl_->budget.limit = memoryLimit ? memoryLimit : QuarterOfPhysicalMemory();
}

Evaluation::~Evaluation() = default;

Rule::ObjectProxy* Evaluation::Integer(std::int32_t value)
{
    ContextScope scope(impl_->Scope());
    return impl_->arena.Make<Rule::IntegerObjectProxy>(value);
}

Rule::ObjectProxy* Evaluation::Double(double value)
{
    ContextScope scope(impl_->Scope());
    return impl_->arena.Make<Rule::DoubleObjectProxy>(value);
}

Rule::ObjectProxy* Evaluation::Boolean(bool value)
{
    ContextScope scope(impl_->Scope());
    return impl_->arena.Make<Rule::BooleanObjectProxy>(value);
}

Rule::ObjectProxy* Evaluation::String(std::string_view text)
{
    ContextScope scope(impl_->Scope());
    return impl_->arena.Make<Rule::StringObjectProxy>(text);
}

Rule::ObjectProxy* Evaluation::Null(Rule::ObjectProxy::Kind kind)
{
    ContextScope scope(impl_->Scope());
    const bool list = kind == Rule::ObjectProxy::Kind::List;
    Rule::ObjectProxy* proxy = impl_->arena.MakeZero(kind, list ? Rule::Types::List() : Rule::Types::Object());
    if (!proxy) throw BadRequest("a null of an unknown kind was asked for");
    proxy->isNull = true;
    return proxy;
}

Rule::CompositeObjectProxy* Evaluation::List(const Values& items) { return List(items, Rule::Types::List()); }

Rule::CompositeObjectProxy* Evaluation::List(const Values& items, const Rule::Identifier& type)
{
    // Nodes take list items to be proxies; a missing value is a null proxy.
    // Set refuses a null pointer among the items (BadRequest, outside a run).
    ContextScope scope(impl_->Scope());
    auto* list = impl_->arena.Make<Rule::CompositeObjectProxy>(type);
    list->Set(Rule::ProxyList(items.begin(), items.end()));
    return list;
}

Rule::CompositeObjectProxy* Evaluation::EmptyList(std::size_t capacity)
{
    ContextScope scope(impl_->Scope());
    auto* list = impl_->arena.Make<Rule::CompositeObjectProxy>(Rule::Types::List());
    if (capacity == 0) return list;
    // Its items beside it in the arena: a list of a document is filled to
    // its count and seldom grows (when it does, the vector moves to the heap).
    struct Placing {
        explicit Placing(Arena& arena) noexcept { placeNextInArena = &arena; }
        ~Placing() { placeNextInArena = nullptr; }
    } placing(impl_->arena);
    list->Reserve(capacity);
    return list;
}

void Evaluation::ExpectProxies(std::size_t bytes) noexcept { impl_->arena.Expect(bytes); }

Outcome Evaluation::Run(const UString& nodeName, const std::vector<Port>& inputs)
{
    // A plug-in's template is held while the node runs (its unload may
    // withdraw it); the host's own are there for good.
    Memory::SharedPtr<Rule::NodeTemplate> declared;
    const Rule::NodeTemplate* nodeTemplate = Registry::Get().Catalog().FindOwn(nodeName);
    if (!nodeTemplate) {
        declared = FindTemplate(nodeName);
        nodeTemplate = declared.get();
    }
    if (!nodeTemplate) throw BadRequest("unknown node '" + nodeName.str() + "'");
    // A few ports are compared with those before them; many go through a set.
    constexpr std::size_t kFew = 16;
    std::set<std::string> seen;
    for (std::size_t p = 0; p < inputs.size(); ++p) {
        const Port& port = inputs[p];
        if (!InputPortOf(*nodeTemplate, port.name) && !nodeTemplate->IsFamilyPort(port.name))
            throw BadRequest("node '" + nodeName.str() + "' has no input port '" + port.name.str() + "'");
        bool again = false;
        if (inputs.size() <= kFew) {
            for (std::size_t q = 0; q < p && !again; ++q) again = inputs[q].name == port.name;
        } else {
            again = !seen.insert(port.name.str()).second;
        }
        if (again)
            throw BadRequest("input port '" + port.name.str() + "' is given twice");
    }
    // Held until the node returns: an unload of its plug-in waits for it.
    LogicLease logic = Registry::Get().LeaseLogic(nodeTemplate->GetIdentifier());
    if (!logic) {
        CheckNoNullPointers(inputs); // the first fault of the request is the one told
        throw BadRequest("no node logic is registered for node '" + nodeName.str() + "'");
    }

    // The values are tested for null pointers as the node is handed them
    // (see Execution), and those it was not handed after it returns: the
    // test then costs no pass of its own over long lists. Should the node
    // or the host fail first, a null pointer among the inputs is still the
    // error told, as if it had been found before the run.
    MessagesPin messages;
    Outcome outcome;
    unsigned tag = NextTag();
    ContextScope scope(impl_->Scope(tag));
    Execution execution(*nodeTemplate, inputs, outcome, tag, impl_->arena);
    try {
        CheckStop(impl_->budget);
        Rule::NodeExecutionHelper helper(execution);
        logic->StartExecution(&helper);
        logic->Execute(&helper);
    } catch (...) {
        execution.CheckRest();
        RethrowFromNode(nodeName, logic.Source(), inputs);
    }
    execution.CheckRest();
    return outcome;
}

void Evaluation::WithHelper(const UString& nodeName, const std::function<void(Rule::NodeExecutionHelper&)>& body)
{
    auto nodeTemplate = FindTemplate(nodeName);
    if (!nodeTemplate) throw BadRequest("unknown node '" + nodeName.str() + "'");
    MessagesPin messages;
    Outcome outcome;
    std::vector<Port> none;
    unsigned tag = NextTag();
    ContextScope scope(impl_->Scope(tag));
    Execution execution(*nodeTemplate, none, outcome, tag, impl_->arena);
    Rule::NodeExecutionHelper helper(execution);
    body(helper);
}

std::size_t Evaluation::BytesInUse() const noexcept { return impl_->budget.used; }
std::size_t Evaluation::MemoryLimit() const noexcept { return impl_->budget.limit; }

void Evaluation::Charge(std::size_t bytes)
{
    ChargeBudget(impl_->budget, bytes);
}

void Evaluation::Refund(std::size_t bytes) noexcept
{
    RefundBudget(impl_->budget, bytes);
}

void Evaluation::SetDeadline(std::chrono::steady_clock::time_point deadline) noexcept
{
    const std::int64_t ticks = deadline == std::chrono::steady_clock::time_point::max()
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(deadline.time_since_epoch().count());
    impl_->budget.deadline.store(ticks, std::memory_order_relaxed);
}

void Evaluation::Cancel() noexcept { impl_->budget.cancelled.store(true, std::memory_order_relaxed); }

void Evaluation::CheckInterrupted() { CheckStop(impl_->budget); }

static_assert(sizeof(Context) <= 3 * sizeof(void*) && alignof(Context) <= alignof(void*));

Evaluation::Active::Active(Evaluation& evaluation) noexcept
{
    Context& current = CurrentContext();
    new (saved_) Context(current);
    Evaluation::Impl& impl = *evaluation.impl_;
    // Inside a run of the same evaluation the execution's tag stays.
    // No step here: making an Active throws nothing, even past a deadline.
    current = impl.Quiet(current.budget == &impl.budget ? current.tag : 0);
}

Evaluation::Active::~Active() { CurrentContext() = *std::launder(reinterpret_cast<Context*>(saved_)); }

void Evaluation::FailAllocation(std::uint64_t k) noexcept
{
    impl_->budget.failAt = k ? impl_->budget.allocations + k : 0;
}

} // namespace Korvel::Runtime
