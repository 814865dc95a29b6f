// A host may load and unload plug-ins on one thread while others evaluate,
// and several threads may hold their own Plugin objects. An unload must
// never pull a node logic out from under a running evaluation, and no load
// may lose another's registrations.
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Korvel;

namespace {

constexpr std::size_t kLogics = 47;

bool StillMapped(const char* path)
{
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Collects what threads report, for the test's own thread to fail on.
struct Failures {
    std::mutex mutex;
    std::vector<std::string> list;
    void Add(std::string what)
    {
        std::lock_guard lock(mutex);
        list.push_back(std::move(what));
    }
    void Report()
    {
        for (const std::string& f : list) ADD_FAILURE() << f;
    }
};

// The registered logics that serve a template, counted through the same
// lookup that Run uses.
std::size_t ServedTemplates()
{
    std::size_t served = 0;
    for (const auto& t : Runtime::Templates())
        if (Rule::RegistrationService::FindNodeLogic(t->GetIdentifier())) ++served;
    return served;
}

// One way of using the plug-in's registrations while it comes and goes:
// what a thread does once, and whether it met the plug-in loaded. A use
// reports a result that is not whole to `failures`.
struct Use {
    const char* name;
    std::function<bool(Failures&)> once;
};

// Runs `node` on `inputs`: true when served, false when refused because no
// logic was registered; anything else is a failure.
bool ServedOrRefused(Failures& failures, const char* node, const std::function<std::vector<Runtime::Port>(Runtime::Evaluation&)>& inputs,
                     const std::function<bool(const Runtime::Outcome&)>& whole)
{
    Runtime::Evaluation evaluation;
    try {
        if (!whole(evaluation.Run(UString(node), inputs(evaluation))))
            failures.Add(std::string(node) + " gave a result that is not whole during a reload");
        return true;
    } catch (const Runtime::BadRequest& e) {
        if (std::string(e.what()).find("no node logic") == std::string::npos)
            failures.Add(std::string(node) + ": unexpected refusal: " + e.what());
    } catch (const std::exception& e) {
        failures.Add(std::string(node) + ": unexpected failure: " + e.what());
    }
    return false;
}

int IntegerOf(const Runtime::Outcome& o, std::size_t port = 0)
{
    return o.outputs.size() > port && o.outputs[port].values.size() == 1
               ? Rule::IntegerObjectProxy::GetInteger(o.outputs[port].values[0])
               : -1;
}

const Use kUses[] = {
    {"a list node",
     [](Failures& f) {
         return ServedOrRefused(
             f, "ListLength",
             [](Runtime::Evaluation& e) { return std::vector<Runtime::Port>{{UString("List"), {e.Integer(7)}}}; },
             [](const Runtime::Outcome& o) { return IntegerOf(o) == 1; });
     }},
    {"a singular node",
     [](Failures& f) {
         return ServedOrRefused(
             f, "ListItemV1",
             [](Runtime::Evaluation& e) {
                 return std::vector<Runtime::Port>{{UString("list"), {e.Integer(7), e.Integer(8)}},
                                                   {UString("Index"), {e.Integer(1), e.Integer(0)}}};
             },
             [](const Runtime::Outcome& o) {
                 return o.outputs.size() == 1 && o.outputs[0].values.size() == 2 &&
                        Rule::IntegerObjectProxy::GetInteger(o.outputs[0].values[0]) == 8 &&
                        Rule::IntegerObjectProxy::GetInteger(o.outputs[0].values[1]) == 7;
             });
     }},
    {"the catalogue",
     [](Failures& f) {
         // Every template in turn, as `ordwyn nodes` reads them: each logic
         // found is the one the template names.
         std::size_t served = 0;
         for (const auto& t : Runtime::Templates())
             if (Rule::RegistrationService::FindNodeLogic(t->GetIdentifier())) ++served;
         const std::size_t listed = Runtime::RegisteredTemplates().size();
         if (served > kLogics || listed > kLogics)
             f.Add("the catalogue saw " + std::to_string(served) + " served and " + std::to_string(listed) + " registered");
         return served != 0;
     }},
};

} // namespace

// A plug-in destroyed and made again at once, over and over, while threads
// run its nodes and read the catalogue: every run is served whole or
// refused, and no reader meets a registration on its way out.
TEST(UnloadRace, RunsWhileThePluginIsReloadedAreServedWholeOrRefused)
{
    ASSERT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH)) << "another test kept the plug-in loaded";
    constexpr int kPerUse = 3;
    constexpr int kCycles = 60;

    std::atomic<bool> stop{false};
    Failures failures;
    std::vector<std::atomic<long>> served(std::size(kUses)), refused(std::size(kUses));
    std::vector<std::thread> threads;
    for (std::size_t u = 0; u < std::size(kUses); ++u)
        for (int t = 0; t < kPerUse; ++t)
            threads.emplace_back([&, u] {
                while (!stop.load()) ++(kUses[u].once(failures) ? served : refused)[u];
            });

    auto plugin = std::make_unique<Runtime::Plugin>(ORDWYN_PLUGIN_PATH);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        plugin.reset();
        plugin = std::make_unique<Runtime::Plugin>(ORDWYN_PLUGIN_PATH);
        // Give every thread a chance at this load before the next unload.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    plugin.reset();
    stop = true;
    for (std::thread& thread : threads) thread.join();
    failures.Report();
    EXPECT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH));
    EXPECT_EQ(ServedTemplates(), 0u);
    for (std::size_t u = 0; u < std::size(kUses); ++u) {
        EXPECT_GT(served[u].load(), 0) << kUses[u].name;
        std::printf("[ figures  ] %s under %d reloads: %ld served, %ld refused\n", kUses[u].name, kCycles,
                    served[u].load(), refused[u].load());
    }
}

TEST(UnloadRace, RunsDuringUnloadsFinishOrAreRefusedAndNeverCrash)
{
    ASSERT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH)) << "another test kept the plug-in loaded";
    constexpr int kEvaluators = 4;
    constexpr int kCycles = 12;
    constexpr int kItems = 20000; // long enough that unloads land inside Execute

    std::atomic<bool> stop{false};
    std::atomic<long> served{0}, refused{0};
    Failures failures;
    std::vector<std::thread> evaluators;
    for (int t = 0; t < kEvaluators; ++t)
        evaluators.emplace_back([&] {
            while (!stop.load()) {
                Runtime::Evaluation evaluation;
                Runtime::Values list;
                for (int i = 0; i < kItems; ++i) list.push_back(evaluation.Integer(i));
                try {
                    auto outcome = evaluation.Run(UString("CullN"), {{UString("listBase"), list},
                                                                     {UString("frequency"), {evaluation.Integer(2)}}});
                    if (outcome.outputs.size() != 1 || outcome.outputs[0].values.size() != kItems / 2)
                        failures.Add("CullN gave a wrong result during an unload");
                    ++served;
                } catch (const Runtime::BadRequest& e) {
                    if (std::string(e.what()).find("no node logic") == std::string::npos)
                        failures.Add(std::string("unexpected refusal: ") + e.what());
                    ++refused;
                }
            }
        });

    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        {
            Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
            EXPECT_EQ(ServedTemplates(), kLogics);
            // Unload only once runs are under way through this load.
            const long before = served.load();
            while (served.load() < before + kEvaluators && std::chrono::steady_clock::now() < patience)
                std::this_thread::yield();
        }
        EXPECT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH)) << "cycle " << cycle;
        EXPECT_EQ(ServedTemplates(), 0u) << "cycle " << cycle;
    }
    stop = true;
    for (std::thread& thread : evaluators) thread.join();
    failures.Report();
    EXPECT_GT(served.load(), kCycles);
    std::printf("[ figures  ] %d unloads under %d evaluating threads: %ld runs served, %ld refused\n", kCycles,
                kEvaluators, served.load(), refused.load());
}

TEST(UnloadRace, PluginsLoadedAndUnloadedOnSeveralThreadsKeepEveryRegistration)
{
    ASSERT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH)) << "another test kept the plug-in loaded";
    constexpr int kThreads = 4;
    constexpr int kCycles = 15;

    Failures failures;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
                // Whoever else loads or unloads meanwhile, a live Plugin sees
                // every logic, before and after calling its initialisers again.
                for (int look = 0; look < 2; ++look) {
                    const std::size_t listed = Runtime::RegisteredTemplates().size(), served = ServedTemplates();
                    if (listed != kLogics || served != kLogics)
                        failures.Add("thread " + std::to_string(t) + " cycle " + std::to_string(cycle) + ": " +
                                     std::to_string(listed) + " registered, " + std::to_string(served) + " served");
                    if (look == 0 && cycle % 3 == t % 3) plugin.RunInitializers();
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    failures.Report();
    EXPECT_TRUE(Runtime::RegisteredTemplates().empty());
    EXPECT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH));
}
