#pragma once
// Which evaluation the current thread works for: the factory and the memory
// accounting find it here.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace Korvel::Runtime {

class Arena;

// Steps of work (allocations, proxies made, items walked or compared)
// between two looks at the deadline and the cancel flag: a step takes a
// nanosecond or more, so the look comes every few microseconds, and its
// cost (an atomic load, a clock read) vanishes beside the steps.
inline constexpr std::uint64_t kStepsPerCheck = 4096;

struct Budget {
    std::size_t limit = 0;
    std::size_t used = 0;
    std::uint64_t allocations = 0;
    std::uint64_t failAt = 0; // 0: never
    std::uint64_t steps = 0;
    std::uint64_t nextCheck = kStepsPerCheck;
    // Written from any thread, read at the checks.
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> deadline{std::numeric_limits<std::int64_t>::max()}; // steady_clock ticks

    // The one test of the limit, written so that it cannot overflow.
    bool Fits(std::size_t bytes) const noexcept { return bytes <= limit && used <= limit - bytes; }
};

// Throws Runtime::Interrupted when the evaluation of `budget` must stop.
[[gnu::cold]] void CheckStop(Budget& budget);

// Counts `n` steps of work against the current evaluation, looking at its
// deadline every kStepsPerCheck of them.
inline void Step(Budget* budget, std::uint64_t n = 1)
{
    if (budget && (budget->steps += n) >= budget->nextCheck) CheckStop(*budget);
}

struct Context {
    Arena* arena = nullptr;
    Budget* budget = nullptr;
    unsigned tag = 0; // the tag of the running execution, 0 outside one
};

// Read for every proxy made and every counted allocation: constant-initialized
// and in the initial-exec model, it is read straight off the thread pointer,
// with neither an initialization check nor a call to __tls_get_addr. The host
// runtime is linked by its embedders, not opened late, so its few bytes fit
// the static TLS block.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local Context currentContext;

inline Context& CurrentContext() noexcept { return currentContext; }

inline void Step(std::uint64_t n = 1) { Step(CurrentContext().budget, n); }

// Makes `next` current for the life of the scope.
class ContextScope {
public:
    explicit ContextScope(const Context& next) noexcept : saved_(CurrentContext()) { CurrentContext() = next; }
    ~ContextScope() { CurrentContext() = saved_; }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    Context saved_;
};

// Throws the host's out-of-memory error, naming `budget`'s limit.
[[noreturn, gnu::cold]] void ThrowOverLimit(const Budget& budget);

// Checks that `bytes` more would fit `budget`'s limit.
inline void CheckFits(const Budget& budget, std::size_t bytes)
{
    if (!budget.Fits(bytes)) ThrowOverLimit(budget);
}

// Charges `bytes` held outside the counted allocator to `budget` (a step of
// work per 64 bytes, for the deadline), or refunds them.
inline void ChargeBudget(Budget& budget, std::size_t bytes)
{
    Step(&budget, 1 + (bytes >> 6));
    CheckFits(budget, bytes);
    budget.used += bytes;
}
inline void RefundBudget(Budget& budget, std::size_t bytes) noexcept { budget.used -= std::min(bytes, budget.used); }

// Memory the host holds for the current evaluation outside its counted
// allocator (a string proxy's text, the outputs and messages it collects):
// charged for the evaluation's life, or refunded when the host lets it go.
// Charging throws the host's out-of-memory error past the limit.
inline void ChargeHeld(std::size_t bytes)
{
    if (Budget* budget = CurrentContext().budget) ChargeBudget(*budget, bytes);
}
inline void RefundHeld(std::size_t bytes) noexcept
{
    if (Budget* budget = CurrentContext().budget) RefundBudget(*budget, bytes);
}

// The heap bytes a standard string of `capacity` holds beside itself: none
// while its text fits inside it.
inline const std::size_t kInlineTextCapacity = std::string().capacity();
inline std::size_t HeapBytes(std::size_t capacity) noexcept
{
    return capacity > kInlineTextCapacity ? capacity + 1 : 0;
}

// Makes room in `v` for one more element, charging the larger buffer
// before it is taken and refunding the old one after.
template <class V> [[gnu::noinline]] void GrowChargedNow(V& v)
{
    const std::size_t old = v.capacity(), grown = old < 8 ? 8 : 2 * old;
    ChargeHeld(grown * sizeof(typename V::value_type));
    try {
        v.reserve(grown);
    } catch (...) {
        RefundHeld(grown * sizeof(typename V::value_type));
        throw;
    }
    RefundHeld(old * sizeof(typename V::value_type));
}
template <class V> inline void GrowCharged(V& v)
{
    if (v.size() == v.capacity()) GrowChargedNow(v);
}

// The counted allocator (CppMemory), for the host's own blocks: `filled`,
// a block the caller will fill, for which huge pages are asked whenever it
// is large enough. Each block has a header of kBlockHeaderBytes before it.
void* AllocateCounted(std::size_t bytes, bool filled);
void DeallocateCounted(void* p, std::size_t bytes) noexcept;
inline constexpr std::size_t kBlockHeaderBytes = 16;

// Set for one counted allocation to come (a list's items, of known count):
// the block is placed in this arena, without a heap block of its own, and
// its free is nothing; it goes with the arena.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local Arena* placeNextInArena;

// The arena of the current evaluation; throws the host's assertion error
// when proxies are made outside of one.
[[noreturn, gnu::cold]] void NoArena();
// Inline: every proxy a node makes asks for it.
inline Arena& CurrentArena()
{
    Context& context = CurrentContext();
    if (!context.arena) NoArena();
    Step(context.budget); // a node making proxies in a loop is a long loop too
    return *context.arena;
}

} // namespace Korvel::Runtime
