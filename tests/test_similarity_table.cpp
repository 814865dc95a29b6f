// The similarity index at sizes where its table is mapped on its own: the
// same candidates as a plain map gives, whether the table starts large or
// grows into it, and the table counted against the evaluation's memory
// limit while it lives.
#include "Korvel/Memory.h"
#include "Korvel/Rule/SimilarityIndex.h"
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using Korvel::Rule::ObjectProxy;
using Korvel::Rule::ObjectProxyUtility;
using Korvel::Rule::SimilarityIndex;
using Korvel::Runtime::Evaluation;

namespace {

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "Key<n>" in mixed case, every third one a repeat of an earlier key.
std::string Text(int i) { return (i % 2 ? "KEY" : "key") + std::to_string(i % 3 == 2 ? i / 3 : i); }

} // namespace

TEST(SimilarityTable, LargeIndexesFindTheFirstSimilarValue)
{
    constexpr int kValues = 150000; // a table of 2^18 slots (4 MiB): past the mapped size
    Evaluation e;
    std::vector<ObjectProxy*> values;
    for (int i = 0; i < kValues; ++i) values.push_back(e.String(Text(i)));
    for (std::size_t expected : {std::size_t{0}, std::size_t{kValues}}) {
        SCOPED_TRACE("expected " + std::to_string(expected));
        // Adding only what has no similar value yet, as RemoveDuplicates does;
        // the map says which one that is.
        SimilarityIndex index(expected);
        std::unordered_map<std::string, SimilarityIndex::Id> first;
        std::vector<const ObjectProxy*> added;
        for (int i = 0; i < kValues; ++i) {
            const ObjectProxy* item = values[i];
            if (i + SimilarityIndex::kLookAhead < values.size()) index.Prefetch(values[i + SimilarityIndex::kLookAhead]);
            std::optional<SimilarityIndex::Id> found;
            SimilarityIndex::Candidates c = index.Find(item);
            for (SimilarityIndex::Id id; !found && c.Next(id);)
                if (ObjectProxyUtility::IsSimilar(added[id], item)) found = id;
            const auto known = first.find(Lower(Text(i)));
            if (known == first.end()) {
                ASSERT_FALSE(found) << i;
                first.emplace(Lower(Text(i)), index.Add(item));
                added.push_back(item);
            } else {
                ASSERT_EQ(found, known->second) << i;
            }
        }
        EXPECT_EQ(index.Size(), first.size());
    }
}

TEST(SimilarityTable, CountsAgainstTheMemoryLimit)
{
    // 2^20 slots of 16 bytes: 16 MiB, more than the small limit allows.
    constexpr std::size_t kExpected = std::size_t{1} << 20;
    {
        Evaluation small(8u << 20);
        Evaluation::Active active(small);
        EXPECT_THROW(SimilarityIndex index(kExpected), Korvel::Memory::OutOfMemory);
    }
    Evaluation roomy(256u << 20);
    Evaluation::Active active(roomy);
    const ObjectProxy* held = roomy.String("held"); // proxies stay for the evaluation's life
    const std::size_t before = roomy.BytesInUse();
    {
        SimilarityIndex index(kExpected);
        EXPECT_GE(roomy.BytesInUse(), before + (16u << 20));
        index.Add(held);
        EXPECT_EQ(index.Size(), 1u);
    }
    EXPECT_EQ(roomy.BytesInUse(), before);
}
