#pragma once
#include "Korvel/Export.h"
// The host runtime's own interface, for embedders: the command, the tests
// and the benchmarks. Node logics never include this.
#include "Korvel/Rule/Identifier.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Rule/ObjectProxy.h"
#include "Korvel/UString.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace Korvel::Runtime {

using Values = std::vector<Rule::ObjectProxy*>;

struct Port {
    UString name;
    Values values;
};

struct Message {
    enum class Severity { Error, Warning };
    Severity severity;
    std::optional<UString> port; // absent for a message on the node
    UString text;
};

struct Outcome {
    std::vector<Port> outputs;
    std::vector<Message> messages;
};

// Asks the system to back the 2 MiB-aligned part of a large buffer with huge
// pages, for a buffer about to be filled whole (a document's text, a printed
// result): a page fault per 4 KiB costs more than the filling. Does nothing
// for a smaller buffer, or where the system says no.
inline constexpr std::size_t kHugePage = std::size_t(2) << 20;
KORVEL_API void AdviseHugePages(void* data, std::size_t bytes) noexcept;

// A number drawn once per process, to seed the hashes of sets that input
// fills: a fixed hash anyone can invert, so keys made to collide would make
// such a set quadratic.
KORVEL_API std::uint64_t ProcessSeed() noexcept;

// A request the host refuses before running anything: unknown node or port,
// or a node without a registered logic.
class KORVEL_API BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plug-in that could not be loaded or registered; also one whose static
// initialisers or initialiser functions failed (the text names the plug-in
// file and what was thrown), which is unloaded again with nothing of it
// left registered.
class KORVEL_API LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A node logic (a plug-in's code) failed with an exception of its own,
// whatever it threw (a std::exception or anything else), from Execute,
// ExecuteSingular or any other call the host made into it during Run. The
// text names the node and the plug-in that registered its logic, and what
// was thrown:
//   node 'NAME' failed in the plug-in PATH: it threw TYPE: WHAT
//   node 'NAME' failed in the plug-in PATH: it threw an exception of type TYPE
// ("in the program" for a logic the embedding program registered). The
// host's own errors that a node lets through (AssertionFailed,
// Memory::OutOfMemory and std::bad_alloc, Interrupted, and BadRequest for a
// null pointer among the inputs) come out as they are.
class KORVEL_API NodeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An evaluation stopped by its deadline ("time limit exceeded") or by
// Cancel() ("evaluation cancelled").
class KORVEL_API Interrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Budget; // the memory accounting of one evaluation

// One evaluation: owns every proxy made during it (inputs and results) and
// bounds the memory they take. Use it from one thread at a time; only
// Cancel() may be called from any thread.
class KORVEL_API Evaluation {
public:
    // memoryLimit 0: a quarter of physical memory.
    explicit Evaluation(std::size_t memoryLimit = 0);
    ~Evaluation();
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    Rule::ObjectProxy* Integer(std::int32_t value);
    Rule::ObjectProxy* Double(double value);
    Rule::ObjectProxy* Boolean(bool value);
    Rule::ObjectProxy* String(std::string_view text);
    Rule::ObjectProxy* Null(Rule::ObjectProxy::Kind kind);
    // Throws BadRequest for a null pointer among the items.
    Rule::CompositeObjectProxy* List(const Values& items);
    Rule::CompositeObjectProxy* List(const Values& items, const Rule::Identifier& type);
    // An empty list with room for `capacity` items, which Append then adds
    // without growing it: for a reader that knows how many items follow.
    Rule::CompositeObjectProxy* EmptyList(std::size_t capacity);
    // Tells that about `bytes` of proxies are to be made next (a reader that
    // knows its values): the arena takes its next block that large at once
    // (up to its largest), not by doubling from small ones. Nothing is taken
    // or charged until a proxy needs it.
    void ExpectProxies(std::size_t bytes) noexcept;

    // Runs the node of template `nodeName` on the connected input ports
    // (in document order). Throws BadRequest for an unknown node or port
    // before running, and for a null pointer among the values before the
    // node is handed it (the values are tested as they are handed over,
    // and those not handed over once the node returns; the error names the
    // first in document order, and comes before any other the run met).
    // Lets the host's own errors (AssertionFailed, Memory::OutOfMemory,
    // Interrupted) through; anything else the node's logic throws comes out
    // as NodeFailure. The node's plug-in is not unloaded while it runs.
    Outcome Run(const UString& nodeName, const std::vector<Port>& inputs);

    // Calls `body` with a live execution helper of node `nodeName` and no
    // connected inputs, as the host does around its queries.
    void WithHelper(const UString& nodeName, const std::function<void(Rule::NodeExecutionHelper&)>& body);

    std::size_t BytesInUse() const noexcept;
    std::size_t MemoryLimit() const noexcept;
    // Test hook: the k-th counted allocation from now on fails (0: none).
    void FailAllocation(std::uint64_t k) noexcept;

    // Memory held outside the host's allocator on behalf of this evaluation
    // (a document's text, printed output, copies a runner keeps): counted
    // against the limit. Charge throws Memory::OutOfMemory past it (charging
    // nothing then), and Interrupted once the evaluation must stop.
    void Charge(std::size_t bytes);
    void Refund(std::size_t bytes) noexcept;

    // From the deadline on, or once Cancel() is called (from any thread),
    // the evaluation's host calls (allocation path, toolkit loops, host list
    // walkers) throw Interrupted within 100 ms; so does Run, at once. A new
    // deadline replaces the old one (time_point::max(): none); a cancel
    // lasts for the evaluation's life.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) noexcept;
    void Cancel() noexcept;
    // Throws Interrupted when the evaluation must stop: for embedders' own
    // long loops over its values.
    void CheckInterrupted();

    // While one lives on a thread, that thread's counted allocations
    // (Memory::CppMemory / SMAlloc) are charged to this evaluation, and the
    // deadline is checked there: for the document library's own working
    // memory. Nest them like scopes.
    class KORVEL_API Active {
    public:
        explicit Active(Evaluation& evaluation) noexcept;
        ~Active();
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;

    private:
        alignas(void*) unsigned char saved_[3 * sizeof(void*)];
    };

    class Impl;

    // ---- Values in bulk ----
    // A port's values, or one list of them, made from native data in one
    // pass of the arena: the proxies side by side, charged to the memory
    // limit and watched by the deadline and Cancel() as the makers above
    // (a count of proxies past the limit is refused before any is made; the
    // vector of Values is the caller's, as one filled by hand would be).
    // A span whose data is a null pointer but whose size is not 0, or a
    // string_view of that kind among the texts, is refused with BadRequest
    // before anything is made. Booleans come as bools, as a std::vector<bool>,
    // or as bits: bit i is bit i % 64 of words[i / 64], the least significant
    // first (BadRequest when `count` passes the words' end).
    Values Integers(std::span<const std::int32_t> values);
    Values Doubles(std::span<const double> values);
    Values Booleans(std::span<const bool> values);
    Values Booleans(const std::vector<bool>& values);
    Values Booleans(std::span<const std::uint64_t> words, std::size_t count);
    Values Strings(std::span<const std::string_view> texts);
    Rule::CompositeObjectProxy* IntegerList(std::span<const std::int32_t> values);
    Rule::CompositeObjectProxy* DoubleList(std::span<const double> values);
    Rule::CompositeObjectProxy* BooleanList(std::span<const bool> values);
    Rule::CompositeObjectProxy* StringList(std::span<const std::string_view> texts);

    // Reads values (an output's, or a list's Items()) into a vector. Each
    // reader takes its own kind only: ReadIntegers Integer values,
    // ReadDoubles Double and Integer values (an int32 is exactly a double),
    // ReadBooleans Boolean values, ReadStrings String values (copies of the
    // texts). Anything else is refused with BadRequest naming the first
    // such value's position and what it is: a value of another kind, a
    // list, a null pointer, and a null (of any kind) unless `ifNull` gives
    // the value a null reads as. Values marked invalid read as their value.
    // The deadline and Cancel() are watched as the readers go.
    std::vector<std::int32_t> ReadIntegers(std::span<const Rule::ObjectProxy* const> values,
                                           std::optional<std::int32_t> ifNull = std::nullopt);
    std::vector<double> ReadDoubles(std::span<const Rule::ObjectProxy* const> values,
                                    std::optional<double> ifNull = std::nullopt);
    std::vector<bool> ReadBooleans(std::span<const Rule::ObjectProxy* const> values,
                                   std::optional<bool> ifNull = std::nullopt);
    std::vector<std::string> ReadStrings(std::span<const Rule::ObjectProxy* const> values,
                                         std::optional<std::string_view> ifNull = std::nullopt);

private:
    std::unique_ptr<Impl> impl_;
};

// The template catalogue, in catalogue order: the host's own, then those
// that loaded plug-ins declare.
std::vector<Memory::SharedPtr<Rule::NodeTemplate>> Templates();
// The template named `name` (CullN, ShiftListV1, ...), or null.
Memory::SharedPtr<Rule::NodeTemplate> FindTemplate(const UString& name);
// The host's own template named `name` (not one a plug-in declares), or
// null. It lives as long as the process, so it comes without a shared
// pointer, whose count every thread looking it up would write.
const Rule::NodeTemplate* FindHostTemplate(const UString& name) noexcept;

// Hands the blocks that the calling thread keeps for reuse back to the C
// library, as the thread's end does (for embedders that trim memory, and for
// counting what the library holds): small ones, and up to 64 MiB of large
// ones (an arena's), which spare the next evaluation's faults on fresh pages.
void ReleaseKeptMemory() noexcept;

// Messages: key to text; Localize answers these instead of the defaults.
// The catalogue replaced is freed once no evaluation reads it.
void SetMessages(std::map<std::string, std::string> messages);
std::vector<std::string> RegisteredCatalogues();

// Registrations in the order they were made, and the logic for one.
std::vector<Rule::Identifier> RegisteredTemplates();

// What happened during the last load, in order: "catalogue NAME",
// "initializer", "register TEMPLATE-ID".
std::vector<std::string> LoadEvents();

// A loaded plug-in. Loading runs its static initialisers and then the
// initialiser functions they handed over; unloading withdraws what it
// registered. Loads and unloads on several threads take turns. The unload
// that unmaps a plug-in refuses new runs of its nodes (BadRequest) and
// waits for the runs under way. A plug-in that cannot be loaded, registers
// what is taken, or whose initialisers throw is refused with LoadError
// naming its file, unloaded again with nothing of it registered (an
// exception from a plug-in's own global constructor cannot leave the system
// loader: the process ends, naming the plug-in).
class KORVEL_API Plugin {
public:
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    // Calls the plug-in's initialiser functions (again).
    void RunInitializers();
    const std::string& Path() const noexcept { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::size_t firstInitializer_ = 0;
};

} // namespace Korvel::Runtime

#pragma GCC visibility pop
