// The host's similarity index: every value similar to a probe is among its
// candidates (checked against IsSimilar over all pairs of generated pools),
// candidates come in the order of adding, each once, and removed values are
// never yielded again.
#include "Harness.h"
#include "SimilarValues.h"

#include "Korvel/Rule/SimilarityIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <limits>
#include <string>
#include <vector>

using namespace ordwyn::test;
using Korvel::Rule::ObjectProxy;
using Korvel::Rule::ObjectProxyUtility;
using Korvel::Rule::SimilarityIndex;
using Korvel::Runtime::Values;
using Kind = ObjectProxy::Kind;

namespace {

std::vector<SimilarityIndex::Id> CandidatesOf(SimilarityIndex& index, const ObjectProxy* probe)
{
    std::vector<SimilarityIndex::Id> ids;
    SimilarityIndex::Candidates c = index.Find(probe);
    for (SimilarityIndex::Id id; c.Next(id);) ids.push_back(id);
    return ids;
}

// Checks the candidates of `probe` among `added` (null where removed):
// strictly ascending, never a removed one, every similar one present.
void ExpectCovers(SimilarityIndex& index, const Values& added, const ObjectProxy* probe, const std::string& what,
                  bool equal = false)
{
    const std::vector<SimilarityIndex::Id> ids = CandidatesOf(index, probe);
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << what << ": candidates out of order";
    for (SimilarityIndex::Id id : ids) {
        ASSERT_LT(id, added.size()) << what;
        ASSERT_NE(added[id], nullptr) << what << ": removed value " << id << " yielded";
    }
    for (std::size_t j = 0; j < added.size(); ++j) {
        if (!added[j]) continue;
        const bool similar =
            equal ? probe && (probe->IsEqual(added[j]) || added[j]->IsEqual(probe))
                  : ObjectProxyUtility::IsSimilar(probe, added[j]) || ObjectProxyUtility::IsSimilar(added[j], probe);
        if (similar) {
            ASSERT_TRUE(std::binary_search(ids.begin(), ids.end(), static_cast<SimilarityIndex::Id>(j)))
                << what << ": similar value " << j << " missing";
        }
    }
}

} // namespace

// Values chosen at the edges the index must handle: the tolerance in a
// chain that is not transitive, bucket edges, 2^23 where exact keys begin,
// signed zero, NaN, infinities, the ends of the integer range, nulls and
// lists.
Values EdgeValues(Korvel::Runtime::Evaluation& e)
{
    const double two23 = 8388608.0, inf = std::numeric_limits<double>::infinity();
    Values pool = {
        e.Double(0), e.Double(6e-10), e.Double(1.2e-9), e.Double(-1e-9), e.Double(1e-9),
        e.Double(std::nextafter(1e-9, 1.0)), e.Double(4e-9), e.Double(-4e-9), e.Double(4.5e-9), e.Double(3.05e-9),
        e.Double(-0.0), e.Integer(0), e.Integer(1), e.Double(1 + 4e-9), e.Double(1 - 4.2e-9),
        e.Double(two23), e.Double(std::nextafter(two23, 0.0)), e.Double(std::nextafter(two23, inf)),
        e.Double(-two23), e.Double(std::nextafter(-two23, 0.0)), e.Double(two23 - 1), e.Integer(8388608),
        e.Integer(8388607), e.Integer(2147483647), e.Double(2147483647.0 + 1e-9), e.Integer(-2147483647 - 1),
        e.Double(1e300), e.Double(std::nextafter(1e300, inf)), e.Double(std::numeric_limits<double>::max()),
        e.Double(inf), e.Double(-inf), e.Double(std::numeric_limits<double>::quiet_NaN()), e.Double(5e-324),
        e.Boolean(true), e.Boolean(false), e.String("abc"), e.String("ABC"), e.String("\xc3\xa9"),
        e.String("\xc3\x89"), e.String("abcdefghijklmnopq"), e.String("ABCDEFGHIJKLMNOPQ"), e.String(""),
        e.Null(Kind::Object), e.Null(Kind::Integer), e.Null(Kind::List),
        e.List({}), e.List({e.Integer(1), e.String("x")}), e.List({e.Double(1 + 1e-9), e.String("X")}),
        e.List({e.Null(Kind::String)}), e.List({e.Null(Kind::Integer)}), e.List({e.Double(inf)}),
        e.List({e.List({e.Integer(1)})}), e.List({e.Integer(1)}), e.List({e.Boolean(true), e.Double(6e-10)}),
        e.List({e.Boolean(true), e.Double(0)}),
    };
    return pool;
}

TEST(SimilarityIndex, CoversHandPickedEdges)
{
    Korvel::Runtime::Evaluation e;
    const Values pool = EdgeValues(e);
    SimilarityIndex index;
    for (std::size_t i = 0; i < pool.size(); ++i) ASSERT_EQ(index.Add(pool[i]), i);
    for (std::size_t i = 0; i < pool.size(); ++i) ExpectCovers(index, pool, pool[i], "value " + std::to_string(i));
    ExpectCovers(index, pool, nullptr, "a null pointer");

    // Values similar to nothing are never yielded, not even to themselves.
    for (const ObjectProxy* never : {pool[29], pool[30], pool[31], pool[50]})
        EXPECT_TRUE(CandidatesOf(index, never).empty());
}

// A caller that names each item kLookAhead places ahead (before its Find of
// the item in hand, or after it) gets the same candidates as one that never
// does, whatever the kinds, in both relations, while it adds items between
// finds as RemoveDuplicates does. Strings of every length up to three words,
// in both cases, check the string keys' tails.
TEST(SimilarityIndex, PrefetchingChangesNoCandidates)
{
    Korvel::Runtime::Evaluation e;
    Values pool = EdgeValues(e);
    const std::string letters = "aBcDeFgHiJkLmNoPqRsTuVwXyZ";
    for (std::size_t n = 0; n <= 24; ++n) {
        std::string text = letters.substr(0, n), flipped = text;
        for (char& c : flipped) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        pool.push_back(e.String(text));
        pool.push_back(e.String(flipped));
        pool.push_back(e.String(text + "!"));
    }
    pool.push_back(nullptr);
    pool.push_back(nullptr);
    const Values first = pool;
    pool.insert(pool.end(), first.begin(), first.end()); // every value meets its twin

    using Relation = SimilarityIndex::Relation;
    for (Relation relation : {Relation::Similar, Relation::Equal})
        for (bool hintFirst : {true, false}) {
            SCOPED_TRACE(std::string(relation == Relation::Equal ? "equal" : "similar") + (hintFirst ? ", hint first" : ", find first"));
            SimilarityIndex hinted(0, relation), plain(0, relation);
            const auto hint = [&](std::size_t i) {
                if (i + SimilarityIndex::kLookAhead < pool.size()) hinted.Prefetch(pool[i + SimilarityIndex::kLookAhead]);
            };
            for (std::size_t i = 0; i < pool.size(); ++i) {
                if (hintFirst) hint(i);
                const std::vector<SimilarityIndex::Id> found = CandidatesOf(hinted, pool[i]);
                ASSERT_EQ(found, CandidatesOf(plain, pool[i])) << "item " << i;
                if (!hintFirst) hint(i);
                if (found.empty()) {
                    hinted.Add(pool[i]);
                    plain.Add(pool[i]);
                }
            }
            EXPECT_LT(hinted.Size(), pool.size()); // the twins found their firsts
        }
}

// First answers the first value still there that is alike to the probe, as
// a scan of every value would, in both relations: with short strings in
// every case and length about the kept text's limit of 15 bytes, heads of
// chains removed (their kept text must not speak for the next), values
// added after, and probes named ahead or not.
TEST(SimilarityIndex, FirstIsTheFirstAlikeValueLeft)
{
    using Relation = SimilarityIndex::Relation;
    for (Relation relation : {Relation::Similar, Relation::Equal})
        for (int seed = 0; seed < kRandomCases / 30; ++seed) {
            SCOPED_TRACE(std::string(relation == Relation::Equal ? "equal" : "similar") + ", seed " + std::to_string(seed));
            Korvel::Runtime::Evaluation e;
            SimilarValues values(e, 2000u + static_cast<std::uint64_t>(seed));
            Values pool;
            const std::string letters = "aBcDeFgHiJkLmNoPqR\xc3\xa9";
            for (int i = 0; i < 300; ++i) {
                if (values.Below(2)) {
                    pool.push_back(values.Value());
                    continue;
                }
                std::string text = letters.substr(0, 13 + values.Below(8));
                for (char& c : text)
                    if (values.Below(3) == 0 && std::isalpha(static_cast<unsigned char>(c)))
                        c = static_cast<char>(c ^ 0x20);
                pool.push_back(e.String(text.substr(values.Below(3))));
            }
            const bool hint = seed % 2;
            SimilarityIndex index(0, relation);
            Values added; // null once removed
            auto alike = [&](const ObjectProxy* a, const ObjectProxy* b) {
                return relation == Relation::Equal ? a && a->IsEqual(b) : ObjectProxyUtility::IsSimilar(a, b);
            };
            for (std::size_t i = 0; i < pool.size(); ++i) {
                if (hint && i + SimilarityIndex::kLookAhead < pool.size()) index.Prefetch(pool[i + SimilarityIndex::kLookAhead]);
                std::size_t expected = added.size();
                for (std::size_t j = 0; j < added.size() && expected == added.size(); ++j)
                    if (added[j] && alike(added[j], pool[i])) expected = j;
                SimilarityIndex::Id id = 0;
                const bool found = index.First(pool[i], id);
                ASSERT_EQ(found, expected != added.size()) << "item " << i;
                if (found) {
                    ASSERT_EQ(id, expected) << "item " << i;
                }
                if (found && values.Below(3) == 0) {
                    index.Remove(id);
                    added[id] = nullptr;
                } else {
                    ASSERT_EQ(index.Add(pool[i]), added.size());
                    added.push_back(pool[i]);
                }
            }
        }
}

TEST(SimilarityIndex, CoversEverySimilarPairOfGeneratedPools)
{
    for (int seed = 0; seed < kRandomCases / 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Korvel::Runtime::Evaluation e;
        SimilarValues values(e, static_cast<std::uint64_t>(seed));
        const Values pool = values.Values(200);
        SimilarityIndex index(seed % 2 ? pool.size() : 0); // with room made, and growing
        for (const ObjectProxy* v : pool) index.Add(v);
        for (std::size_t i = 0; i < pool.size(); ++i) ExpectCovers(index, pool, pool[i], "value " + std::to_string(i));
        for (int i = 0; i < 50; ++i) ExpectCovers(index, pool, values.Value(), "a fresh probe");
    }
}

// In the Equal relation: every value IsEqual finds equal is a candidate,
// in order; signed zeros meet, NaN meets nothing, nulls meet by type, an
// integer and a double of one value are not equal, lists by their items
// whatever the list's type.
TEST(SimilarityIndex, EqualRelationCoversEveryEqualPair)
{
    {
        Korvel::Runtime::Evaluation e;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        ObjectProxy* nanValue = e.Double(nan);
        ObjectProxy* nanList = e.List({e.Integer(1), e.Double(nan)});
        const Values pool = {
            e.Double(0.0), e.Double(-0.0), e.Integer(0), e.Double(1), e.Integer(1), e.Boolean(true), e.Boolean(false),
            nanValue, nanList, e.String("abc"), e.String("ABC"), e.String("abcdefghijklmnop"), e.String("abcdefghijklmnoP"),
            e.Null(Kind::Integer), e.Null(Kind::Integer), e.Null(Kind::String), e.Null(Kind::List), e.List({}),
            e.List({e.Double(-0.0), e.String("x")}), e.List({e.Double(0.0), e.String("x")}),
            e.List({e.Double(0.0), e.String("x")}, Korvel::Rule::Types::Object()), e.List({e.Integer(0), e.String("x")}),
            e.List({e.List({e.Integer(1)})}), e.List({e.Integer(1)}), e.List({e.Null(Kind::Double)}),
        };
        SimilarityIndex index(0, SimilarityIndex::Relation::Equal);
        for (std::size_t i = 0; i < pool.size(); ++i) ASSERT_EQ(index.Add(pool[i]), i);
        for (std::size_t i = 0; i < pool.size(); ++i) ExpectCovers(index, pool, pool[i], "value " + std::to_string(i), true);
        EXPECT_TRUE(CandidatesOf(index, nanValue).empty());
        EXPECT_TRUE(CandidatesOf(index, nanList).empty());
        EXPECT_TRUE(CandidatesOf(index, nullptr).empty());
        // Exact keys: 0.0 finds the two zeros, not the integer or the boolean.
        EXPECT_EQ(CandidatesOf(index, pool[0]), (std::vector<SimilarityIndex::Id>{0, 1}));
        EXPECT_EQ(CandidatesOf(index, pool[13]), (std::vector<SimilarityIndex::Id>{13, 14}));
    }
    for (int seed = 0; seed < kRandomCases / 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Korvel::Runtime::Evaluation e;
        SimilarValues values(e, static_cast<std::uint64_t>(seed));
        const Values pool = values.Values(200);
        SimilarityIndex index(seed % 2 ? pool.size() : 0, SimilarityIndex::Relation::Equal);
        for (const ObjectProxy* v : pool) index.Add(v);
        for (std::size_t i = 0; i < pool.size(); ++i) ExpectCovers(index, pool, pool[i], "value " + std::to_string(i), true);
        for (int i = 0; i < 50; ++i) ExpectCovers(index, pool, values.Value(), "a fresh probe", true);
    }
}

// Adding, removing and finding in any interleaving, against a model that
// knows which values are still there; values are removed also while their
// candidates are being read, as an intersection takes partners.
TEST(SimilarityIndex, RemovedValuesAreNeverYieldedAgain)
{
    for (int seed = 0; seed < kRandomCases / 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Korvel::Runtime::Evaluation e;
        SimilarValues values(e, 1000u + static_cast<std::uint64_t>(seed));
        SimilarityIndex index;
        Values added; // null once removed
        for (int step = 0; step < 600; ++step) {
            const int roll = values.Below(10);
            if (roll < 4 || added.empty()) {
                ObjectProxy* v = values.Value();
                ASSERT_EQ(index.Add(v), added.size());
                added.push_back(v);
            } else if (roll < 6) {
                const std::size_t id = static_cast<std::size_t>(values.Below(static_cast<int>(added.size())));
                index.Remove(static_cast<SimilarityIndex::Id>(id));
                added[id] = nullptr;
            } else if (roll < 8) {
                ObjectProxy* probe = values.Below(2) ? values.Value() : added[values.Below(static_cast<int>(added.size()))];
                if (probe) ExpectCovers(index, added, probe, "step " + std::to_string(step));
            } else {
                // Take the candidates one by one, removing every other one.
                ObjectProxy* probe = values.Value();
                std::vector<SimilarityIndex::Id> before = CandidatesOf(index, probe), seen;
                SimilarityIndex::Candidates c = index.Find(probe);
                bool take = true;
                for (SimilarityIndex::Id id; c.Next(id); take = !take) {
                    seen.push_back(id);
                    if (take) {
                        index.Remove(id);
                        added[id] = nullptr;
                    }
                }
                ASSERT_EQ(seen, before);
                ExpectCovers(index, added, probe, "after taking, step " + std::to_string(step));
            }
        }
    }
}

// The index narrows: among distinct integers and strings (in any case) a
// probe's candidates are exactly its similar values, and a whole chain
// removed leaves room for new values of the same key.
TEST(SimilarityIndex, NarrowsDistinctKeysAndReusesEmptiedChains)
{
    Korvel::Runtime::Evaluation e;
    Values pool;
    for (int i = 0; i < 2000; ++i) pool.push_back(i % 2 ? e.Integer(i * 7919 - 5000000) : e.String("Key" + std::to_string(i)));
    SimilarityIndex index;
    for (const ObjectProxy* v : pool) index.Add(v);
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const ObjectProxy* probe = i % 2 ? e.Double(Korvel::Rule::IntegerObjectProxy::GetInteger(pool[i])) : e.String("kEY" + std::to_string(i));
        EXPECT_EQ(CandidatesOf(index, probe), std::vector<SimilarityIndex::Id>{static_cast<SimilarityIndex::Id>(i)});
    }

    SimilarityIndex chain;
    for (int i = 0; i < 3; ++i) chain.Add(e.String("same"));
    for (SimilarityIndex::Id id = 0; id < 3; ++id) chain.Remove(id);
    EXPECT_TRUE(CandidatesOf(chain, e.String("SAME")).empty());
    chain.Add(e.String("Same"));
    EXPECT_EQ(CandidatesOf(chain, e.String("same")), std::vector<SimilarityIndex::Id>{3});
}

namespace {

// The first value of `added` (null where removed) that IsSimilar finds
// similar to `probe`, as the pairwise scan finds it; added.size() for none.
std::size_t ScanFirst(const Values& added, const ObjectProxy* probe)
{
    for (std::size_t j = 0; j < added.size(); ++j)
        if (added[j] && ObjectProxyUtility::IsSimilar(added[j], probe)) return j;
    return added.size();
}

// Numbers that crowd a few buckets: the generated ones (around a few bases,
// at and past the tolerance, signed zeros, 2^23 and its neighbours), and
// runs of one value and of distinct values packed closer than the tolerance.
Values CrowdedNumbers(Korvel::Runtime::Evaluation& e, SimilarValues& values, std::size_t n)
{
    Values pool;
    while (pool.size() < n) {
        switch (values.Below(4)) {
        case 0: {
            const double x = values.RawNumber();
            for (int k = values.Below(40); k >= 0; --k) pool.push_back(e.Double(x));
            break;
        }
        case 1: {
            const double x = values.RawNumber(), step = values.Below(2) ? 1e-11 : 3e-10;
            for (int k = values.Below(40); k >= 0; --k) pool.push_back(e.Double(x + k * step));
            break;
        }
        default: pool.push_back(values.Number()); break;
        }
    }
    std::shuffle(pool.begin(), pool.end(), values.Engine());
    pool.resize(n);
    return pool;
}

} // namespace

// Numbers in one bucket need not be similar to one another nor to a probe
// that looks there (0 and 3.5e-9 share one): a long chain of them is sorted,
// so a probe's candidates are its similar numbers (and those added since the
// sort) rather than the whole bucket, and First answers as the scan does,
// with removals (as an intersection takes partners) and values added after
// a chain was sorted, in both orders of a Find's walk.
TEST(SimilarityIndex, CrowdedNumbersAgreeWithTheScan)
{
    for (int seed = 0; seed < kRandomCases / 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Korvel::Runtime::Evaluation e;
        SimilarValues values(e, 3000u + static_cast<std::uint64_t>(seed));
        const Values pool = CrowdedNumbers(e, values, 400);
        SimilarityIndex index(seed % 2 ? pool.size() : 0);
        Values added;
        for (const ObjectProxy* v : pool) {
            index.Add(v);
            added.push_back(const_cast<ObjectProxy*>(v));
        }
        const Values probes = CrowdedNumbers(e, values, 300);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const ObjectProxy* probe = probes[i];
            const std::string what = "probe " + std::to_string(i);
            // Find sorts a long chain at once, First once it has missed
            // enough there: every third seed asks First alone.
            if (seed % 3 != 0) ExpectCovers(index, added, probe, what);
            const std::size_t expected = ScanFirst(added, probe);
            SimilarityIndex::Id id = 0;
            ASSERT_EQ(index.First(probe, id), expected != added.size()) << what;
            if (expected != added.size()) {
                ASSERT_EQ(id, expected) << what;
            }
            switch (values.Below(4)) {
            case 0: // taken, as IntersectList takes a partner
                if (expected != added.size()) {
                    index.Remove(id);
                    added[id] = nullptr;
                }
                break;
            case 1: { // one removed anywhere
                const std::size_t at = static_cast<std::size_t>(values.Below(static_cast<int>(added.size())));
                index.Remove(static_cast<SimilarityIndex::Id>(at));
                added[at] = nullptr;
                break;
            }
            case 2: // one added after the sort
                ASSERT_EQ(index.Add(probe), added.size());
                added.push_back(const_cast<ObjectProxy*>(probe));
                break;
            default: break;
            }
        }
    }
}

// The shapes that once made the matching nodes quadratic: a bucket full of
// one number that is not similar to the probes (0 and 3.5e-9), the same past
// 2^23 where the probe looks at its neighbouring double, and many distinct
// numbers within the tolerance of each other. The index now yields only what
// is similar.
TEST(SimilarityIndex, ACrowdedBucketYieldsOnlyWhatIsSimilar)
{
    Korvel::Runtime::Evaluation e;
    const double above = std::nextafter(8388609.0, 9e6);
    struct Case {
        const char* name;
        std::function<ObjectProxy*(int)> added;
        ObjectProxy* probe;
        std::size_t similar;
    };
    const Case cases[] = {
        {"one number, a probe in its bucket", [&](int) { return e.Double(0.0); }, e.Double(3.5e-9), 0},
        {"one number past 2^23, its neighbour as the probe", [&](int) { return e.Double(above); }, e.Double(8388609.0), 0},
        {"integers, a double probe", [&](int) { return e.Integer(0); }, e.Double(-3.5e-9), 0},
        {"distinct numbers packed within the tolerance", [&](int i) { return e.Double(i * 1e-13); }, e.Double(3.5e-9), 0},
        {"half of them similar", [&](int i) { return e.Double(i % 2 ? 0.0 : 3e-9); }, e.Double(3.5e-9), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimilarityIndex index, firstOnly;
        Values added;
        for (int i = 0; i < 2000; ++i) {
            added.push_back(c.added(i));
            index.Add(added.back());
            firstOnly.Add(added.back());
        }
        const std::vector<SimilarityIndex::Id> found = CandidatesOf(index, c.probe);
        EXPECT_EQ(found.size(), c.similar);
        for (SimilarityIndex::Id id : found) EXPECT_TRUE(ObjectProxyUtility::IsSimilar(c.probe, added[id])) << id;
        const std::size_t expected = ScanFirst(added, c.probe);
        for (SimilarityIndex* asked : {&index, &firstOnly}) {
            SimilarityIndex::Id id = 0;
            ASSERT_EQ(asked->First(c.probe, id), expected != added.size());
            if (expected != added.size()) {
                EXPECT_EQ(id, expected);
            }
        }
    }
}

// A chain is sorted with memory of the evaluation: every allocation of a
// matching node's run on crowded numbers fails in turn, each failure ends the
// run with the out-of-memory error, and the run after it gives the result.
TEST(SimilarityIndex, SortingACrowdedChainFailsCleanlyAtEveryAllocation)
{
    ordwyn::test::EnsurePluginLoaded();
    for (const char* node : {"IntersectList", "FindItem"}) {
        SCOPED_TRACE(node);
        const bool intersect = std::string(node) == "IntersectList";
        auto run = [&](Korvel::Runtime::Evaluation& e) {
            Values listed, probes;
            for (int i = 0; i < 200; ++i) {
                listed.push_back(e.Double(i % 3 ? 0.0 : 2.4e-9));
                probes.push_back(e.Double(i % 2 ? 1.2e-9 : 2.4e-9));
            }
            return intersect ? e.Run(Korvel::UString(node), {{Korvel::UString("list1"), probes}, {Korvel::UString("list2"), listed}})
                             : e.Run(Korvel::UString(node), {{Korvel::UString("List"), listed}, {Korvel::UString("Member"), probes}});
        };
        Korvel::Runtime::Evaluation plain;
        const std::size_t outputs = run(plain).outputs.size();
        bool finished = false;
        for (std::uint64_t k = 1; !finished && k < 100000; ++k) {
            Korvel::Runtime::Evaluation e;
            try {
                e.FailAllocation(k);
                finished = run(e).outputs.size() == outputs;
            } catch (const Korvel::Memory::OutOfMemory&) {
            }
        }
        EXPECT_TRUE(finished);
    }
}
