#pragma once
// Which evaluation the current thread works for: the factory and the memory
// accounting find it here.
#include <cstddef>
#include <cstdint>

namespace Korvel::Runtime {

class Arena;

struct Budget {
    std::size_t limit = 0;
    std::size_t used = 0;
    std::uint64_t allocations = 0;
    std::uint64_t failAt = 0; // 0: never
};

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

// Checks that `bytes` more would fit the current evaluation's limit, for
// host copies kept outside its counted memory (the collected outputs).
void CheckFits(std::size_t bytes);

// The arena of the current evaluation; throws the host's assertion error
// when proxies are made outside of one.
Arena& CurrentArena();

} // namespace Korvel::Runtime
