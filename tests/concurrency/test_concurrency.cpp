// Node logic objects are shared and hold nothing, so threads evaluating at
// once through one loaded plug-in must each get what a lone evaluation gets.
// The ThreadSanitizer build runs this test to find the races a comparison
// of results would miss.
#include "Harness.h"

#include "Korvel/Documents/Graph.h"

#include "Korvel/Runtime/Runtime.h"

#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>

using namespace ordwyn::test;
using Korvel::Runtime::Evaluation;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 10;

std::string Evaluate(const ordwyn::Graph& graph)
{
    Evaluation evaluation;
    std::string out;
    ordwyn::WriteGraphResults(out, ordwyn::RunGraph(evaluation, graph));
    return out;
}

ordwyn::Graph ReadGraphFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ordwyn::ReadGraph(ordwyn::Parse(text.str()));
}

} // namespace

TEST(Concurrency, EightThreadsThroughOnePluginGiveTheSequentialResults)
{
    Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    const std::size_t registered = Korvel::Runtime::RegisteredTemplates().size();

    std::vector<std::string> files = ExampleDocuments();
    ASSERT_FALSE(files.empty());
    std::vector<ordwyn::Graph> graphs;
    std::vector<std::string> expected;
    for (const std::string& file : files) {
        graphs.push_back(ReadGraphFile(file));
        expected.push_back(Evaluate(graphs.back()));
    }

    std::mutex mutex;
    std::vector<std::string> failures;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Registration functions may be called from any thread; they
            // must register nothing twice.
            plugin.RunInitializers();
            // Each thread starts at another document, so that different
            // nodes and the same node both run at the same moment.
            const std::size_t n = graphs.size(), offset = n * static_cast<std::size_t>(t) / kThreads;
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < n; ++i) {
                    std::size_t d = (i + offset) % n;
                    std::string result;
                    try {
                        result = Evaluate(graphs[d]);
                    } catch (const std::exception& e) {
                        result = std::string("error: ") + e.what();
                    }
                    if (result != expected[d]) {
                        std::lock_guard lock(mutex);
                        failures.push_back(files[d] + " in thread " + std::to_string(t) + ": " + result);
                    }
                }
        });
    for (std::thread& thread : threads) thread.join();

    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_EQ(Korvel::Runtime::RegisteredTemplates().size(), registered);
    std::printf("[ figures  ] %d threads x %d rounds x %zu documents\n", kThreads, kRounds, graphs.size());
}
