// Catalogues replaced while other threads evaluate: every message is whole
// and comes from one catalogue, and no text is read after its catalogue is
// freed (the AddressSanitizer and ThreadSanitizer builds run this too).
#include "Korvel/Runtime/Runtime.h"
#include "Korvel/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Korvel;

namespace {

const std::string kKey = "List Management::Remove at Frequency::FrequencyNegative";
const std::string kPadding(2000, 'x'); // a text long enough to live on the heap

std::string Text(int version) { return "version " + std::to_string(version) + " " + kPadding; }

bool IsSomeVersion(const std::string& text)
{
    const std::size_t space = text.find(' ', 8);
    return text.starts_with("version ") && space != std::string::npos && text.substr(space + 1) == kPadding;
}

} // namespace

TEST(MessagesRace, CataloguesReplacedWhileThreadsEvaluateGiveWholeMessages)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    constexpr int kEvaluators = 4;
    constexpr int kReplacements = 200;
    Runtime::SetMessages({{kKey, Text(0)}});

    std::atomic<bool> stop{false};
    std::atomic<long> reported{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    auto fail = [&](std::string what) {
        std::lock_guard lock(mutex);
        failures.push_back(std::move(what));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kEvaluators; ++t)
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                if (t == 0) {
                    // Outside an evaluation too.
                    std::string text = System::L10N::Localize(__FILE__, kKey.c_str(), "default", "", nullptr);
                    if (!IsSomeVersion(text)) fail("Localize gave '" + text.substr(0, 40) + "'");
                    continue;
                }
                Runtime::Evaluation e;
                auto outcome = e.Run(UString("CullN"), {{UString("listBase"), {e.Integer(1)}},
                                                        {UString("frequency"), {e.Integer(-1)}}});
                if (outcome.messages.size() != 1 || !IsSomeVersion(outcome.messages[0].text.str()))
                    fail("a message was not one catalogue's text");
                ++reported;
            }
        });
    // At least kReplacements, and on until the evaluators have reported a
    // few messages in the midst of them.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int v = 1; v <= kReplacements || (reported.load() < 100 && std::chrono::steady_clock::now() < patience); ++v) {
        std::map<std::string, std::string> texts;
        for (int i = 0; i < 20; ++i) texts["filler " + std::to_string(i)] = kPadding;
        texts[kKey] = Text(v);
        Runtime::SetMessages(std::move(texts));
        if (v % 20 == 0) std::this_thread::yield();
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
    Runtime::SetMessages({});
    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_GT(reported.load(), 0);
}
