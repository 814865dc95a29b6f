// Message catalogues are replaced while the host runs (a user switching
// languages): a replaced catalogue must be freed once no evaluation reads
// it, and an evaluation that is reading it must keep it.
#include "Heap.h"

#include "Korvel/Runtime/Runtime.h"
#include "Korvel/System.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using namespace Korvel;
using ordwyn::test::HeapInUse;

namespace {

const std::string kKey = "List Management::Remove at Frequency::FrequencyNegative";

// About 1 MB of texts, with `kKey` saying which version it is.
std::map<std::string, std::string> Catalogue(int version)
{
    std::map<std::string, std::string> texts;
    for (int i = 0; i < 1000; ++i) texts["filler " + std::to_string(i)] = std::string(1000, static_cast<char>('a' + version % 26));
    texts[kKey] = "version " + std::to_string(version);
    return texts;
}

// The text a CullN with a negative frequency reports.
std::string Reported(Runtime::Evaluation& e)
{
    auto outcome = e.Run(UString("CullN"), {{UString("listBase"), {e.Integer(1)}}, {UString("frequency"), {e.Integer(-1)}}});
    return outcome.messages.empty() ? "(no message)" : outcome.messages.front().text.str();
}

const char* Localized() { return System::L10N::Localize(__FILE__, kKey.c_str(), "default", "", nullptr); }

struct DefaultMessagesAfter {
    ~DefaultMessagesAfter() { Runtime::SetMessages({}); }
};

} // namespace

TEST(Messages, AReplacedCatalogueIsFreedOnceNoEvaluationReadsIt)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    DefaultMessagesAfter reset;
    constexpr int kReplacements = 100;
    Runtime::SetMessages(Catalogue(0));
    {
        Runtime::Evaluation warm;
        ASSERT_EQ(Reported(warm), "version 0");
    }
    Runtime::SetMessages({});
    const long long before = static_cast<long long>(HeapInUse());
    for (int v = 1; v <= kReplacements; ++v) {
        Runtime::SetMessages(Catalogue(v));
        Runtime::Evaluation e;
        ASSERT_EQ(Reported(e), "version " + std::to_string(v));
    }
    Runtime::SetMessages({});
    const long long grown = static_cast<long long>(HeapInUse()) - before;
    // Kept, the catalogues would hold about 1.1 MB each.
    EXPECT_LT(grown, 1 << 20) << "after " << kReplacements << " replacements";
    std::printf("[ figures  ] %d replacements of a 1 MB catalogue, then none: the heap grew %lld bytes\n",
                kReplacements, grown);
}

TEST(Messages, AnEvaluationReadsOneCatalogueToItsEnd)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    DefaultMessagesAfter reset;
    Runtime::SetMessages(Catalogue(1));
    Runtime::Evaluation e;
    e.WithHelper(UString("CullN"), [](Rule::NodeExecutionHelper&) {
        const char* first = Localized();
        Runtime::SetMessages(Catalogue(2));
        // The replaced catalogue is still this evaluation's, and still readable.
        EXPECT_STREQ(first, "version 1");
        EXPECT_STREQ(Localized(), "version 1");
    });
    EXPECT_EQ(Reported(e), "version 2");
    // Outside an evaluation a text lives until the thread's next lookup.
    const char* outside = Localized();
    Runtime::SetMessages(Catalogue(3));
    EXPECT_STREQ(outside, "version 2");
    EXPECT_STREQ(Localized(), "version 3");
}
