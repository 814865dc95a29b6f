// An evaluation stops soon after its deadline, or after Cancel() from
// another thread, whatever node is running: a comparison walk of the host,
// a node's own walk, a sort, the per-combination loop of a singular node,
// and printing. Afterwards it is whole: it can be destroyed (the sanitizer
// build checks for leaks) and, after a deadline, run again.
#include "Harness.h"

#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace ordwyn::test;
using Korvel::UString;
using Korvel::Rule::ObjectProxy;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Interrupted;
using Korvel::Runtime::Port;
using Korvel::Runtime::Values;
using Clock = std::chrono::steady_clock;

namespace {

// How long after the deadline or the cancel the evaluation may run on: the
// promise is 100 ms; the sanitizer builds run the same code several times
// slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kGrace = std::chrono::milliseconds(400);
#else
constexpr auto kGrace = std::chrono::milliseconds(100);
#endif
// When the stop comes, after the run began: the shapes below take seconds
// to hours, so every one is still running then.
constexpr auto kStopAfter = std::chrono::milliseconds(30);

// [[...[[1, 2], [1, 2]]...]]: each level holds the level below twice, so
// `levels` lists hold 2^levels pairs, and walking them never ends.
ObjectProxy* Doubled(Evaluation& evaluation, int levels)
{
    ObjectProxy* list = evaluation.List({evaluation.Integer(1), evaluation.Integer(2)});
    for (int i = 0; i < levels; ++i) list = evaluation.List({list, list});
    return list;
}

// Distinct integers from n - 1 down to 0.
Values Descending(Evaluation& evaluation, int n)
{
    Values values;
    values.reserve(static_cast<std::size_t>(n));
    for (int i = n - 1; i >= 0; --i) values.push_back(evaluation.Integer(i));
    return values;
}

struct SlowShape {
    const char* name;
    const char* node;
    std::function<std::vector<Port>(Evaluation&)> inputs;
};

const std::vector<SlowShape>& SlowShapes()
{
    static const std::vector<SlowShape> shapes = {
        // Two equal lists of 2^40 pairs that share nothing with each other:
        // the host's similarity walk compares them leaf by leaf.
        {"ListItemsSimilar over two huge equal trees", "ListItemsSimilar",
         [](Evaluation& e) { return std::vector<Port>{{"List", {Doubled(e, 40), Doubled(e, 40)}}}; }},
        {"RemoveDuplicates of two huge equal trees", "RemoveDuplicates",
         [](Evaluation& e) { return std::vector<Port>{{"ListInput", {Doubled(e, 40), Doubled(e, 40)}}}; }},
        // The node's own walk, which neither allocates nor compares.
        {"FlattenList measuring a huge tree", "FlattenList",
         [](Evaluation& e) { return std::vector<Port>{{"List", {Doubled(e, 40)}}, {"Level", {e.Integer(2)}}}; }},
        {"SortList of two million keys", "SortList",
         [](Evaluation& e) {
             Values keys = Descending(e, 2'000'000);
             return std::vector<Port>{{"keysList", keys}, {"values", keys}};
         }},
        // Four million combinations, one small output each.
        {"ListItemV1 with four million positions", "ListItemV1",
         [](Evaluation& e) {
             return std::vector<Port>{{"list", {e.Integer(7), e.Integer(8)}}, {"Index", Values(4'000'000, e.Integer(1))}};
         }},
    };
    return shapes;
}

// Runs `body` in `evaluation`, stopping it `kStopAfter` from now by a
// deadline or by Cancel() from another thread; expects Interrupted with
// `what`, within kGrace of the stop.
void ExpectStopped(Evaluation& evaluation, bool cancel, const std::function<void()>& body)
{
    const Clock::time_point stop = Clock::now() + kStopAfter;
    std::thread canceller;
    if (cancel)
        canceller = std::thread([&evaluation, stop] {
            std::this_thread::sleep_until(stop);
            evaluation.Cancel();
        });
    else
        evaluation.SetDeadline(stop);
    std::string what;
    try {
        body();
    } catch (const Interrupted& e) {
        what = e.what();
    }
    const Clock::time_point stopped = Clock::now();
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(what, cancel ? "evaluation cancelled" : "time limit exceeded");
    EXPECT_LT(stopped - stop, kGrace) << std::chrono::duration<double, std::milli>(stopped - stop).count() << " ms";
}

} // namespace

TEST(Deadline, EverySlowShapeStopsSoonAfterTheDeadlineOrACancel)
{
    EnsurePluginLoaded();
    for (const SlowShape& shape : SlowShapes())
        for (bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (cancel ? ", cancelled" : ", deadline"));
            Evaluation evaluation(std::size_t(1) << 30);
            const std::vector<Port> inputs = shape.inputs(evaluation);
            ExpectStopped(evaluation, cancel, [&] { evaluation.Run(UString(shape.node), inputs); });
            EXPECT_LE(evaluation.BytesInUse(), evaluation.MemoryLimit());
            // A cancel lasts; a deadline can be lifted, and the evaluation goes on.
            const std::vector<Port> small{{"List", {evaluation.Integer(1), evaluation.Integer(2)}}};
            if (cancel) {
                EXPECT_THROW(evaluation.Run(UString("ListLength"), small), Interrupted);
            } else {
                evaluation.SetDeadline(Clock::time_point::max());
                Korvel::Runtime::Outcome outcome = evaluation.Run(UString("ListLength"), small);
                ASSERT_EQ(outcome.outputs.size(), 1u);
                EXPECT_EQ(outcome.outputs[0].values.at(0)->ReadInteger(), 2);
            }
        }
}

// Printing a result walks it too: lists may share items, so the text may
// be far larger than the evaluation. The printer stops at the deadline,
// not at the end of its memory.
TEST(Deadline, PrintingAHugeSharedResultStops)
{
    EnsurePluginLoaded();
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "deadline");
        Evaluation evaluation;
        ObjectProxy* tree = Doubled(evaluation, 40);
        ordwyn::PrintLimit limit(std::size_t(1) << 30);
        Evaluation::Active active(evaluation);
        std::string text;
        ExpectStopped(evaluation, cancel, [&] { ordwyn::WriteValue(text, tree); });
    }
}

// The interruption is the host's own: a deadline already past stops a run
// before the node starts, and one far off changes nothing.
TEST(Deadline, PastAndDistantDeadlines)
{
    EnsurePluginLoaded();
    Evaluation evaluation;
    const std::vector<Port> inputs{{"List", {evaluation.Integer(1)}}};
    evaluation.SetDeadline(Clock::now() - std::chrono::seconds(1));
    EXPECT_THROW(evaluation.Run(UString("ListLength"), inputs), Interrupted);
    EXPECT_THROW(evaluation.CheckInterrupted(), Interrupted);
    evaluation.SetDeadline(Clock::now() + std::chrono::hours(1));
    EXPECT_NO_THROW(evaluation.CheckInterrupted());
    EXPECT_EQ(evaluation.Run(UString("ListLength"), inputs).outputs.size(), 1u);
}

// Making an Active scope throws nothing, even past a deadline or after a
// cancel (it is noexcept: a throw there would end the process); the next
// step of work inside it stops.
TEST(Deadline, AnActiveScopeIsMadePastTheDeadline)
{
    Korvel::Runtime::Evaluation evaluation;
    evaluation.SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    for (int i = 0; i < 20000; ++i) Korvel::Runtime::Evaluation::Active active(evaluation);
    evaluation.Cancel();
    for (int i = 0; i < 20000; ++i) Korvel::Runtime::Evaluation::Active active(evaluation);
    EXPECT_THROW(
        {
            for (int i = 0; i < 20000; ++i) evaluation.Integer(i);
        },
        Korvel::Runtime::Interrupted);
}
