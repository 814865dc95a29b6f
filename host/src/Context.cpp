// The current thread's evaluation, and the looks at its deadline.
#include "Context.h"

#include "Korvel/Checking.h"
#include "Korvel/Runtime/Runtime.h"

#include <chrono>

namespace Korvel::Runtime {

// Keeps each thread's current evaluation and ends one that must stop: Step counts work in the
// budget and, once the count reaches nextCheck, calls CheckStop, which throws Interrupted.
constinit __attribute__((tls_model("initial-exec"))) thread_local Context currentContext;
constinit __attribute__((tls_model("initial-exec"))) thread_local Arena* placeNextInArena = nullptr;

void NoArena() { ERROR_assertion_failed(__FILE__, "%s", "a proxy was requested outside of an evaluation"); }

void CheckStop(Budget& budget)
{
    // Set before either throw, so the next look is always a full stride away: at 5000 steps it
    // becomes 9096.
    budget.nextCheck = budget.steps + kStepsPerCheck;
    if (budget.cancelled.load(std::memory_order_relaxed)) throw Interrupted("evaluation cancelled");
    const std::int64_t deadline = budget.deadline.load(std::memory_order_relaxed);
    // The maximum means no deadline and spares the clock read.
    if (deadline != std::numeric_limits<std::int64_t>::max() &&
        std::chrono::steady_clock::now().time_since_epoch().count() >= deadline)
        throw Interrupted("time limit exceeded");
}

} // namespace Korvel::Runtime
