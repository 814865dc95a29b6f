// The ordered batch engine on its own: order, the bound on what it holds,
// failures of every kind, cancellation and the hooks around its waits.
// Under ThreadSanitizer these find the races between reader, workers and
// delivery.
#include "Korvel/Documents/Batch.h"
#include "Korvel/Documents/Failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ordwyn::BatchBounds;
using ordwyn::BatchHooks;
using ordwyn::OrderedBatch;

namespace {

using namespace std::chrono_literals;

// Bytes held by live results, and the most ever held at once.
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

struct Counted {
    std::string text;
    explicit Counted(std::string t = {}) : text(std::move(t)) { Count(text.size()); }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) {}
    Counted& operator=(Counted&& other) noexcept
    {
        Uncount();
        text = std::move(other.text);
        return *this;
    }
    ~Counted() { Uncount(); }
    static void Count(std::size_t n)
    {
        const std::size_t now = liveBytes += n;
        std::size_t peak = peakBytes.load();
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
        }
    }
    void Uncount()
    {
        liveBytes -= text.size();
        text.clear();
        text.shrink_to_fit();
    }
};

using Engine = OrderedBatch<int, Counted>;

Engine::Steps Echo(std::vector<std::string>& delivered, std::function<void(int)> work = {})
{
    Engine::Steps steps;
    steps.evaluate = [work](int& item, std::size_t) {
        if (work) work(item);
        return Counted(std::to_string(item));
    };
    steps.failed = [](std::exception_ptr error, std::size_t) { return Counted("failed: " + ordwyn::Classify(error).message); };
    steps.bytes = [](const Counted& c) { return c.text.size(); };
    steps.deliver = [&delivered](Counted&& c, std::size_t) {
        delivered.push_back(c.text);
        return true;
    };
    return steps;
}

} // namespace

TEST(BatchEngine, DeliversEveryItemInOrderWhateverTheThreadsAndDelays)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> delivered;
        // Items that take very different times, so that a reordering would show.
        Engine engine(Echo(delivered, [](int item) { std::this_thread::sleep_for(std::chrono::microseconds(item % 7 == 0 ? 300 : 0)); }),
                      BatchBounds{threads, 16, 1 << 20});
        for (int i = 0; i < 1500; ++i) ASSERT_TRUE(engine.Add(i, 4));
        EXPECT_TRUE(engine.Finish());
        ASSERT_EQ(delivered.size(), 1500u);
        for (int i = 0; i < 1500; ++i) ASSERT_EQ(delivered[i], std::to_string(i));
    }
}

TEST(BatchEngine, ASlowItemAheadDoesNotLetTheResultsBehindItPileUp)
{
    // The first item is slow; every other result is 256 KiB. The engine may
    // hold its byte bound, plus one result in each worker's hands.
    liveBytes = 0;
    peakBytes = 0;
    constexpr std::size_t kResult = 256 << 10, kBound = 2 << 20;
    constexpr unsigned kThreads = 4;
    Engine::Steps steps;
    steps.evaluate = [](int& item, std::size_t) {
        if (item == 0) std::this_thread::sleep_for(300ms);
        return Counted(std::string(kResult, 'x'));
    };
    steps.failed = [](std::exception_ptr, std::size_t) { return Counted(); };
    steps.bytes = [](const Counted& c) { return c.text.size(); };
    std::size_t count = 0;
    steps.deliver = [&](Counted&&, std::size_t index) { return index == count++; };
    Engine engine(std::move(steps), BatchBounds{kThreads, 0, kBound});
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(engine.Add(i, 8));
    EXPECT_TRUE(engine.Finish());
    EXPECT_EQ(count, 200u);
    EXPECT_LE(peakBytes.load(), kBound + (kThreads + 1) * kResult);
    EXPECT_EQ(liveBytes.load(), 0u);
}

TEST(BatchEngine, EveryFailureOfAnItemBecomesItsResult)
{
    std::vector<std::string> delivered;
    Engine engine(Echo(delivered, [](int item) {
                      if (item == 1) throw std::runtime_error("broken");
                      if (item == 2) throw 42; // not a std::exception
                      if (item == 3) throw std::bad_alloc();
                      if (item == 4) throw ordwyn::NodeFailure("cull1", std::make_exception_ptr("text"));
                  }),
                  BatchBounds{2, 0, 1 << 20});
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(engine.Add(i, 1));
    EXPECT_TRUE(engine.Finish());
    EXPECT_EQ(delivered, (std::vector<std::string>{"0", "failed: internal error: broken",
                                                   "failed: internal error: an exception that is not a std::exception",
                                                   "failed: out of memory",
                                                   "failed: node 'cull1': internal error: an exception that is not a std::exception",
                                                   "5"}));
}

TEST(BatchEngine, AFailedDeliveryStopsTheBatchAndTheReader)
{
    Engine::Steps steps = [] {
        static std::vector<std::string> unused;
        return Echo(unused);
    }();
    std::atomic<int> deliveredCount{0};
    steps.deliver = [&](Counted&&, std::size_t index) {
        ++deliveredCount;
        return index < 10; // the eleventh write fails
    };
    Engine engine(std::move(steps), BatchBounds{2, 8, 1 << 20});
    int added = 0;
    while (added < 100000 && engine.Add(added, 1)) ++added;
    EXPECT_FALSE(engine.Finish());
    EXPECT_LT(added, 100000); // the reader was told to stop
    EXPECT_EQ(deliveredCount.load(), 11);
}

TEST(BatchEngine, CancelFromAnotherThreadEndsAReaderThatWaits)
{
    std::vector<std::string> delivered;
    std::atomic<bool> release{false};
    // The first item never finishes until released: the reader fills the
    // bound and waits.
    Engine engine(Echo(delivered, [&](int item) {
                      while (item == 0 && !release) std::this_thread::sleep_for(1ms);
                  }),
                  BatchBounds{2, 4, 1 << 20});
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        engine.Cancel();
        release = true;
    });
    int added = 0;
    while (engine.Add(added, 1)) ++added;
    canceller.join();
    EXPECT_FALSE(engine.Finish());
    EXPECT_TRUE(engine.Cancelled());
    EXPECT_LE(added, 4 + 64); // the bound, and a group not yet handed over
}

TEST(BatchEngine, TheHooksRunAroundTheReadersWaitsAndPollCancels)
{
    std::vector<std::string> delivered;
    std::atomic<int> waits{0}, polls{0};
    std::atomic<bool> inWait{false};
    BatchHooks hooks;
    hooks.aroundWait = [&](const std::function<void()>& wait) {
        // A binding lets its interpreter lock go here.
        inWait = true;
        ++waits;
        wait();
        inWait = false;
    };
    hooks.poll = [&] {
        EXPECT_FALSE(inWait.load()); // outside the wait: the lock is taken back
        return ++polls < 3;          // the third poll asks to stop (a signal)
    };
    Engine engine(Echo(delivered, [](int) { std::this_thread::sleep_for(50ms); }), BatchBounds{1, 2, 1 << 20}, hooks);
    int added = 0;
    while (added < 1000 && engine.Add(added, 1)) ++added;
    EXPECT_FALSE(engine.Finish());
    EXPECT_TRUE(engine.Cancelled());
    EXPECT_GT(waits.load(), 0);
    EXPECT_EQ(polls.load(), 3);
    EXPECT_LT(added, 1000);
}

TEST(BatchEngine, AvailableCoresHonoursTheAffinity)
{
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const unsigned all = ordwyn::AvailableCores();
    EXPECT_EQ(all, static_cast<unsigned>(CPU_COUNT(&saved)));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(ordwyn::AvailableCores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
