// The classifier of failures and the deadline of a time limit.
#include "Korvel/Documents/Failure.h"

#include "Korvel/Documents/Document.h"
#include "Korvel/Documents/Runner.h"
#include "Korvel/Documents/Text.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <new>

namespace ordwyn {

namespace {

// The handlers are tried from top to bottom and the first match wins, so a type has to stand
// before its base: std::bad_alloc before std::exception, and the catch-all last.
Failure ClassifyOne(const std::exception_ptr& error)
{
    if (!error) return {FailureKind::Internal, "internal error: no exception", {}};
    try {
        std::rethrow_exception(error);
    } catch (const ClassifiedFailure& e) {
        return e.Get();
    } catch (const NodeFailure& e) {
        // The wrapper only tells where: kind and message come from the cause, classified by this
        // same function. A name the cause already carries is kept, so among nested wrappers the
        // innermost non-empty one wins.
        Failure inner = e.Cause() ? ClassifyOne(e.Cause()) : Failure{FailureKind::Internal, "internal error", {}};
        if (inner.node.empty()) inner.node = e.Node();
        return inner;
    } catch (const BadDocument& e) {
        return {FailureKind::BadInput, std::string("bad document: ") + e.what(), {}};
    } catch (const Korvel::Runtime::BadRequest& e) {
        return {FailureKind::BadInput, std::string("bad document: ") + e.what(), {}};
    } catch (const TimeLimitExceeded& e) {
        return {FailureKind::Time, FailureText(e), e.node};
    } catch (const Korvel::Runtime::Interrupted& e) {
        return {FailureKind::Time, e.what(), {}};
    } catch (const OutOfMemory& e) {
        return {FailureKind::Memory, FailureText(e), e.node};
    } catch (const Korvel::Memory::OutOfMemory& e) {
        return {FailureKind::Memory, e.what(), {}};
    } catch (const std::bad_alloc&) {
        return {FailureKind::Memory, "out of memory", {}};
    } catch (const HostFailure& e) {
        // A graph's failure inside a node names it ("out of memory in node \"x\": ...").
        return {FailureKind::HostFailure, FailureText(e), e.node};
    } catch (const Korvel::AssertionFailed& e) {
        return {FailureKind::HostFailure, e.what(), {}};
    } catch (const Korvel::Runtime::NodeFailure& e) {
        return {FailureKind::HostFailure, e.what(), {}};
    } catch (const Korvel::Runtime::LoadError& e) {
        return {FailureKind::HostFailure, e.what(), {}};
    } catch (const std::exception& e) {
        return {FailureKind::Internal, std::string("internal error: ") + e.what(), {}};
    } catch (...) {
        return {FailureKind::Internal, "internal error: an exception that is not a std::exception", {}};
    }
}

} // namespace

Failure Classify(std::exception_ptr error) noexcept
{
    // An exception leaving a noexcept function would end the program, and the strings made here
    // may need memory.
    try {
        Failure failure = ClassifyOne(error);
        // Only internal errors get the node's name put before their text; the other kinds keep
        // their message as it was made.
        if (!failure.node.empty() && failure.kind == FailureKind::Internal)
            failure.message = "node " + Quote(failure.node, '\'') + ": " + failure.message;
        return failure;
    } catch (...) {
        // Building the message itself failed (out of memory).
        Failure failure;
        failure.kind = FailureKind::Memory;
        failure.message = "out of memory"; // short enough to need no allocation
        return failure;
    }
}

std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::duration<double> limit,
                                                    std::chrono::steady_clock::time_point start)
{
    using Clock = std::chrono::steady_clock;
    // The negated comparison makes NaN, like zero and below, mean no deadline. The upper bound
    // also catches infinity and has to come before the cast: 3.2e9 seconds are 3.2e18 nanoseconds,
    // which a signed 64-bit count still holds, while a cast out of range is undefined.
    if (!(limit.count() > 0) || limit.count() > 3.2e9) return Clock::time_point::max();
    const auto left = Clock::time_point::max() - start;
    const auto wanted = std::chrono::duration_cast<Clock::duration>(limit);
    // Compared with the room left first, as the sum could overflow the clock's count.
    return wanted >= left ? Clock::time_point::max() : start + wanted;
}

} // namespace ordwyn
