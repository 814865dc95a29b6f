// A host loads and unloads plug-ins for as long as it runs: every cycle must
// register afresh, serve, withdraw every registration and leave the heap as
// it found it.
#include "Heap.h"

#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Korvel;
using ordwyn::test::HeapInUse;

namespace {

constexpr int kCycles = 200;
// The heap is read after these cycles: a leak grows it by the same amount
// over both stretches between them, while the loader's and the registry's
// one-time growth (capacity kept, interned names) and the allocator's
// rounding do not repeat.
constexpr int kCheckpoints[] = {20, 110, 200};

bool StillMapped(const char* path)
{
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(LoadCycles, TwoHundredCyclesWithdrawEveryRegistrationAndLeakNothing)
{
    std::size_t registered = 0;
    std::vector<long long> heap;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
            auto events = Runtime::LoadEvents();
            std::size_t registrations = std::count_if(events.begin(), events.end(),
                                                      [](const std::string& e) { return e.starts_with("register "); });
            if (cycle == 0) registered = registrations;
            ASSERT_GT(registered, 0u);
            // The static initialisers ran again: the previous cycle's copy was gone.
            ASSERT_EQ(registrations, registered);
            ASSERT_EQ(Runtime::RegisteredTemplates().size(), registered);

            // Each registered node logic serves one evaluation in between.
            Runtime::Evaluation evaluation(std::size_t(16) << 20);
            for (const auto& t : Runtime::Templates()) {
                if (!Rule::RegistrationService::FindNodeLogic(t->GetIdentifier())) continue;
                SCOPED_TRACE(t->GetName().str());
                ASSERT_NO_THROW(evaluation.Run(t->GetName(), {{t->GetInputs().front()->GetName(), {evaluation.Integer(1)}}}));
            }
        }
        ASSERT_TRUE(Runtime::RegisteredTemplates().empty());
        for (const auto& t : Runtime::Templates())
            ASSERT_EQ(Rule::RegistrationService::FindNodeLogic(t->GetIdentifier()), nullptr) << t->GetName().str();
        ASSERT_FALSE(StillMapped(ORDWYN_PLUGIN_PATH));
        if (std::find(std::begin(kCheckpoints), std::end(kCheckpoints), cycle + 1) != std::end(kCheckpoints))
            heap.push_back(static_cast<long long>(HeapInUse()));
    }
    ASSERT_EQ(heap.size(), 3u);
    long long first = heap[1] - heap[0], second = heap[2] - heap[1];
    const int stretch = kCheckpoints[1] - kCheckpoints[0];
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own __cxa_atexit adds a lasting exit handler for
    // every static the plug-in registers (about 6 KiB a cycle), so here the
    // leak checker at exit has the last word.
#else
    // One block of 16 bytes a cycle would grow both stretches by 1,440.
    EXPECT_LT(std::min(first, second), stretch * 8) << "the heap grew " << first << " and then " << second << " bytes";
#endif
    std::printf("[ figures  ] %d load/unload cycles, %zu registrations each; the heap grew %lld and %lld bytes "
                "over cycles %d-%d and %d-%d\n",
                kCycles, registered, first, second, kCheckpoints[0], kCheckpoints[1], kCheckpoints[1], kCheckpoints[2]);
}
