// Values in bulk: the makers that turn native arrays into a port's values or
// a list, and the readers that turn values back into vectors. A bulk maker
// must make what the one-by-one makers make, under the same memory limit,
// deadline and refusals; a reader must refuse what it cannot read exactly.
#include "Harness.h"

#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace ordwyn::test;
using Korvel::UString;
using Korvel::Memory::OutOfMemory;
using Korvel::Rule::CompositeObjectProxy;
using Korvel::Rule::ObjectProxy;
using Korvel::Rule::StringObjectProxy;
using Korvel::Runtime::BadRequest;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Interrupted;
using Korvel::Runtime::Values;
using Kind = ObjectProxy::Kind;

namespace {

// Zero, both signs and both ends of the 32-bit range, where a wrong width or a lost sign would
// show.
const std::int32_t kIntegers[] = {0, 1, -1, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max(), 42};
// Includes values that plain equality cannot judge: the two zeros compare equal and NaN does not
// equal itself. Alike treats both cases apart.
const double kDoubles[] = {0.0, -0.0, 1.5, -1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
const bool kBooleans[] = {true, false, false, true, true};
// Empty, short (kept inside the proxy), long (on the heap), with a zero byte, not ASCII.
const std::string kLong(200, 'x');
// The 8 is needed: built from the literal alone, the view would end at the zero byte after three
// characters. The view of kLong points into that string, which is defined above it and so is built
// first and destroyed last.
const std::string_view kTexts[] = {"", "a", "fifteen chars!!", "sixteen chars!!!", kLong,
                                   std::string_view("nul\0byte", 8), "caf\xc3\xa9"};

// Whether two values are alike as the host tells values apart: class, kind,
// nullness, validity and value (NaN alike to NaN, -0 not alike to 0).
::testing::AssertionResult Alike(const ObjectProxy* a, const ObjectProxy* b)
{
    // Comes first because the rest relies on it: the casts to StringObjectProxy below are valid
    // only once both values are known to have the same kind.
    if (a->GetClassId() != b->GetClassId() || a->GetKind() != b->GetKind() || a->isNull != b->isNull ||
        a->IsMarkedValid() != b->IsMarkedValid())
        return ::testing::AssertionFailure() << "differ in class, kind, nullness or validity";
    if (a->GetKind() == Kind::String) {
        const auto &x = static_cast<const StringObjectProxy*>(a)->GetText(),
                   &y = static_cast<const StringObjectProxy*>(b)->GetText();
        if (x != y) return ::testing::AssertionFailure() << "texts '" << x << "' and '" << y << "'";
        return ::testing::AssertionSuccess();
    }
    // Kinds other than String are compared both as number and as boolean. NaN must meet NaN, which
    // the isnan test settles because NaN != NaN is true; 0.0 and -0.0 compare equal, so only
    // signbit tells them apart.
    const double x = a->ReadNumber(), y = b->ReadNumber();
    if (std::isnan(x) != std::isnan(y) || (!std::isnan(x) && (x != y || std::signbit(x) != std::signbit(y))) ||
        a->ReadBoolean() != b->ReadBoolean())
        return ::testing::AssertionFailure() << "values " << x << " and " << y;
    return ::testing::AssertionSuccess();
}

// Each kind: its bulk makers of values and of a list, and its one-by-one maker.
struct Maker {
    // Only names the kind in a failure's trace.
    const char* kind;
    // The length of the source array, and so the bound for the index given to single.
    std::size_t count;
    // All three makers read the same source array and take the evaluation as an argument, so a
    // test can compare their results within one evaluation.
    std::function<Values(Evaluation&)> bulk;
    std::function<CompositeObjectProxy*(Evaluation&)> list;
    std::function<ObjectProxy*(Evaluation&, std::size_t)> single;
};

std::vector<Maker> Makers()
{
    return {
        {"integers", std::size(kIntegers), [](Evaluation& e) { return e.Integers(kIntegers); },
         [](Evaluation& e) { return e.IntegerList(kIntegers); },
         [](Evaluation& e, std::size_t i) { return e.Integer(kIntegers[i]); }},
        {"doubles", std::size(kDoubles), [](Evaluation& e) { return e.Doubles(kDoubles); },
         [](Evaluation& e) { return e.DoubleList(kDoubles); },
         [](Evaluation& e, std::size_t i) { return e.Double(kDoubles[i]); }},
        {"booleans", std::size(kBooleans), [](Evaluation& e) { return e.Booleans(std::span<const bool>(kBooleans)); },
         [](Evaluation& e) { return e.BooleanList(kBooleans); },
         [](Evaluation& e, std::size_t i) { return e.Boolean(kBooleans[i]); }},
        {"texts", std::size(kTexts), [](Evaluation& e) { return e.Strings(kTexts); },
         [](Evaluation& e) { return e.StringList(kTexts); },
         [](Evaluation& e, std::size_t i) { return e.String(kTexts[i]); }},
    };
}

} // namespace

TEST(BulkValues, MakeWhatTheOneByOneMakersMake)
{
    for (const Maker& m : Makers()) {
        SCOPED_TRACE(m.kind);
        // A new evaluation for each kind, so nothing made for one kind can affect the next.
        Evaluation evaluation;
        const Values bulk = m.bulk(evaluation);
        const CompositeObjectProxy* list = m.list(evaluation);
        // Both sizes are asserted before the loop indexes either result.
        ASSERT_EQ(bulk.size(), m.count);
        ASSERT_EQ(list->Items().size(), m.count);
        EXPECT_EQ(list->GetKind(), Kind::List);
        EXPECT_FALSE(list->isNull);
        for (std::size_t i = 0; i < m.count; ++i) {
            SCOPED_TRACE(i);
            const ObjectProxy* one = m.single(evaluation, i);
            EXPECT_TRUE(Alike(bulk[i], one));
            EXPECT_TRUE(Alike(list->Items()[i], one));
            EXPECT_NE(bulk[i], list->Items()[i]); // each maker makes proxies of its own
        }
    }
}

TEST(BulkValues, BooleansFromBitsAndFromAVectorOfBool)
{
    Evaluation evaluation;
    // 70 bits: the second word's bits count from its least significant one.
    const std::uint64_t words[] = {0x8000000000000005u, 0x2u};
    // Bit i is bit i % 64 of word i / 64. The first word ends in 5, which sets bits 0 and 2, and
    // its top digit 8 sets bit 63; the second word's 2 is its bit 1, which is bit 64 + 1 = 65
    // overall.
    std::vector<bool> expected(70);
    expected[0] = expected[2] = expected[63] = expected[65] = true;
    // The packed words and the vector<bool> hold the same 70 bits and must give the same values.
    // The six positions of the second word that lie below 70 show that the count, not the word's
    // end, stops the reading.
    for (const Values& values : {evaluation.Booleans(words, 70), evaluation.Booleans(expected)}) {
        ASSERT_EQ(values.size(), 70u);
        for (std::size_t i = 0; i < 70; ++i) {
            EXPECT_EQ(values[i]->GetKind(), Kind::Boolean) << i;
            EXPECT_EQ(values[i]->ReadBoolean(), expected[i]) << i;
        }
    }
    EXPECT_EQ(evaluation.Booleans(words, 128).size(), 128u); // every bit of the words
    EXPECT_TRUE(evaluation.Booleans(std::span<const std::uint64_t>(), 0).empty());
    // Two words hold 128 bits, so one more would be read from beyond them. The next line asks for
    // one bit from no words at all.
    EXPECT_THROW(evaluation.Booleans(words, 129), BadRequest);
    EXPECT_THROW(evaluation.Booleans(std::span<const std::uint64_t>(), 1), BadRequest);
}

TEST(BulkValues, EmptySpansMakeNothingButAnEmptyList)
{
    Evaluation evaluation;
    EXPECT_TRUE(evaluation.Integers({}).empty());
    EXPECT_TRUE(evaluation.Strings({}).empty());
    // No values and an empty list are different things: the first two calls give a port nothing,
    // while this makes one value, a list without items that is not null.
    const CompositeObjectProxy* list = evaluation.StringList({});
    EXPECT_TRUE(list->Items().empty());
    EXPECT_FALSE(list->isNull);
}

// What the one-by-one makers refuse (memory that is not there), the bulk
// makers refuse too, before they make anything.
TEST(BulkValues, RefuseNullPointersThatClaimASize)
{
    Evaluation evaluation;
    // Taken before any of the refused calls, so that the comparison further down covers all five
    // of them together.
    const std::size_t before = evaluation.BytesInUse();
    // The bad text stands between two good ones. A maker that checked as it went would already
    // have made "a" when it reached the null one, and the byte count would show it.
    const std::string_view texts[] = {"a", std::string_view(nullptr, 3), "b"};
    try {
        evaluation.Strings(texts);
        FAIL() << "a null text was taken";
    } catch (const BadRequest& e) {
        // The message counts from 0, so the second text is text 1.
        EXPECT_STREQ(e.what(), "text 1 is a null pointer with a size of 3");
    }
    EXPECT_THROW(evaluation.StringList(texts), BadRequest);
    // The cast gives the null pointer an element type, which the span's constructor from pointer
    // and size needs.
    EXPECT_THROW(evaluation.Integers(std::span<const std::int32_t>(static_cast<const std::int32_t*>(nullptr), 2)),
                 BadRequest);
    EXPECT_THROW(evaluation.DoubleList(std::span<const double>(static_cast<const double*>(nullptr), 2)), BadRequest);
    EXPECT_THROW(evaluation.Booleans(std::span<const bool>(static_cast<const bool*>(nullptr), 2)), BadRequest);
    EXPECT_EQ(evaluation.BytesInUse(), before);
    // A null view of no size is an empty text.
    const std::string_view empty[] = {std::string_view()};
    // A null pointer alone is no reason to refuse; it is the size that claims memory which is not
    // there.
    EXPECT_EQ(static_cast<const StringObjectProxy*>(evaluation.Strings(empty)[0])->GetText(), "");
}

TEST(BulkValues, CountAgainstTheMemoryLimit)
{
    // A million proxies of 16 bytes take 16,000,000 bytes, which fits in the 64 MiB below but not
    // in the 4 MiB after it.
    const std::vector<std::int32_t> million(1'000'000, 7);
    {
        Evaluation evaluation(std::size_t(64) << 20);
        const std::size_t before = evaluation.BytesInUse();
        const Values values = evaluation.Integers(million);
        EXPECT_GE(evaluation.BytesInUse() - before, million.size() * 16); // 16 bytes a proxy
        const CompositeObjectProxy* list = evaluation.IntegerList(million);
        // Counted from the same starting point, so this includes the values made above: 16 bytes
        // for each of those, 16 for each of the list's own proxies and 8 for each item pointer,
        // 40,000,000 in all, still under 64 MiB.
        EXPECT_GE(evaluation.BytesInUse() - before, million.size() * (16 + 16 + 8)); // and the list's items
        EXPECT_EQ(list->Items().size(), million.size());
    }
    // Past the limit: refused at once, and the evaluation goes on.
    for (bool asList : {false, true}) {
        // A new evaluation for each maker, so that the second refusal does not depend on what the
        // first one left behind.
        Evaluation evaluation(std::size_t(4) << 20);
        if (asList) EXPECT_THROW(evaluation.IntegerList(million), OutOfMemory);
        else EXPECT_THROW(evaluation.Integers(million), OutOfMemory);
        // A refused call must not leave the count above the limit, and the thousand integers made
        // next show that there is still room to work in.
        EXPECT_LE(evaluation.BytesInUse(), evaluation.MemoryLimit());
        EXPECT_EQ(evaluation.Integers(std::span<const std::int32_t>(million).first(1000)).size(), 1000u);
    }
    // A string's text beyond what the proxy keeps inside itself is counted too.
    Evaluation evaluation(std::size_t(8) << 20);
    const std::string text(std::size_t(1) << 20, 'x');
    // All sixteen views show the same 1 MiB string. The call can pass 8 MiB only if each proxy's
    // text is counted on its own; counted once, it would fit.
    const std::vector<std::string_view> texts(16, text); // 16 MiB of text in 16 small proxies
    EXPECT_THROW(evaluation.Strings(texts), OutOfMemory);
    EXPECT_THROW(evaluation.StringList(texts), OutOfMemory);
    EXPECT_LE(evaluation.BytesInUse(), evaluation.MemoryLimit());
}

// Every allocation a bulk maker makes may fail: each failure ends the call
// with the out-of-memory error, leaks nothing (the sanitizer build checks)
// and leaves the evaluation whole.
TEST(BulkValues, FailEveryAllocationInTurn)
{
    std::vector<std::int32_t> integers(20000);
    std::vector<std::string> owned;
    std::vector<std::string_view> texts;
    // Two texts in three have 40 characters and the rest have 4, so the run mixes texts that need
    // memory of their own with short ones.
    for (int i = 0; i < 3000; ++i) owned.push_back(std::string(i % 3 ? 40 : 4, char('a' + i % 26)));
    // A loop of its own, after owned is complete. When push_back grows the vector its strings
    // move, and a view of a short string, whose characters lie inside the string object, would be
    // left pointing at freed memory.
    for (const std::string& t : owned) texts.push_back(t);
    const std::vector<std::pair<const char*, std::function<void(Evaluation&)>>> calls = {
        {"Integers", [&](Evaluation& e) { e.Integers(integers); }},
        {"IntegerList", [&](Evaluation& e) { e.IntegerList(integers); }},
        {"Strings", [&](Evaluation& e) { e.Strings(texts); }},
        {"StringList", [&](Evaluation& e) { e.StringList(texts); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        bool completed = false;
        std::uint64_t failures = 0;
        // Round k makes the k-th allocation fail in a new evaluation. Once k is larger than the
        // number of allocations the call makes, nothing fails, the call completes and the loop
        // ends; failures is then that number. The upper bound only stops a call that never
        // completes, which the check after the loop reports.
        for (std::uint64_t k = 1; !completed && k < 10000; ++k) {
            Evaluation evaluation;
            evaluation.FailAllocation(k);
            try {
                call(evaluation);
                completed = true;
            } catch (const OutOfMemory&) {
                // Only the out-of-memory error is caught here. Any other exception leaves the test
                // and fails it.
                ++failures;
                // Zero turns the planned failure off, so the small call after it tests the state
                // the failed call left and not another failure.
                evaluation.FailAllocation(0);
                EXPECT_EQ(evaluation.Integers(std::span<const std::int32_t>(integers).first(10)).size(), 10u);
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GE(failures, 2u); // the arena's block and the list's items or a text at least
    }
}

TEST(BulkValues, StopAtTheDeadlineAndOnCancel)
{
    // Five thousand elements, so that a call has many steps on which to notice the stop.
    const std::vector<std::int32_t> integers(5000, 1);
    const std::vector<std::string_view> texts(5000, "text");
    // The last call has nothing to make and must be stopped all the same, so a maker cannot return
    // early on an empty span without looking at the deadline.
    const std::vector<std::function<void(Evaluation&)>> calls = {
        [&](Evaluation& e) { e.Integers(integers); },  [&](Evaluation& e) { e.IntegerList(integers); },
        [&](Evaluation& e) { e.Strings(texts); },      [&](Evaluation& e) { e.StringList(texts); },
        [&](Evaluation& e) { e.Integers(std::span(integers).first(0)); },
    };
    for (std::size_t c = 0; c < calls.size(); ++c) {
        SCOPED_TRACE(c);
        Evaluation evaluation;
        // Already past when the first call starts, so the outcome does not depend on how fast the
        // machine is.
        evaluation.SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
        // Call after call: each is stopped, whichever step of the count of
        // steps between two looks at the deadline it starts on.
        for (int i = 0; i < 5000; ++i) ASSERT_THROW(calls[c](evaluation), Interrupted) << "call " << i;
        // With the deadline moved out of reach the same evaluation must work again: an
        // interruption does not last beyond its cause. Cancel is tested after this, on an
        // evaluation known to be running freely.
        evaluation.SetDeadline(std::chrono::steady_clock::time_point::max());
        EXPECT_NO_THROW(calls[c](evaluation));
        evaluation.Cancel();
        EXPECT_THROW(calls[c](evaluation), Interrupted);
    }
    // The readers, on values made before the stop.
    Evaluation evaluation;
    // Made before Cancel, since afterwards the maker itself would be stopped and there would be
    // nothing to read.
    const Values values = evaluation.Integers(integers);
    evaluation.Cancel();
    EXPECT_THROW(evaluation.ReadIntegers(values), Interrupted);
}

TEST(BulkValues, FeedANodeAndReadItsOutput)
{
    // The node CullN is looked up by name in Run, so the plugin has to be there first.
    EnsurePluginLoaded();
    Evaluation evaluation;
    std::vector<std::int32_t> numbers(3000);
    // The values run from -1000 to 1999, so a value never equals its position and a node that
    // culled by value would be caught.
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::int32_t>(i) - 1000;
    const Korvel::Runtime::Outcome outcome =
        evaluation.Run(UString("CullN"), {{UString("listBase"), evaluation.Integers(numbers)},
                                          {UString("frequency"), evaluation.Integers(std::vector<std::int32_t>{3})}});
    ASSERT_EQ(outcome.outputs.size(), 1u);
    // Culling goes by position counted from 1. With frequency 3 the first value to go is the one
    // at i = 2, which is -998, and 2000 of the 3000 remain.
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if ((i + 1) % 3 != 0) expected.push_back(numbers[i]);
    EXPECT_EQ(evaluation.ReadIntegers(outcome.outputs[0].values), expected);
    // A list's items read the same way.
    EXPECT_EQ(evaluation.ReadIntegers(evaluation.IntegerList(numbers)->Items()), numbers);
}

TEST(BulkValues, ReadersTakeTheirOwnKindAndRefuseTheRest)
{
    Evaluation evaluation;
    ObjectProxy* integer = evaluation.Integer(-7);
    ObjectProxy* real = evaluation.Double(2.5);
    ObjectProxy* boolean = evaluation.Boolean(true);
    ObjectProxy* text = evaluation.String("seven");
    ObjectProxy* list = evaluation.List({integer});
    // Two kinds of null: one that still names a type and one that is a generic object. The
    // refusals below name them differently, but a value for nulls replaces both.
    ObjectProxy* nullInteger = evaluation.Null(Kind::Integer);
    ObjectProxy* nullObject = evaluation.Null(Kind::Object);
    ObjectProxy* invalid = evaluation.Integer(9);
    // The mark does not keep the value from being read: the first row expects the 9 all the same.
    invalid->MarkInvalid();

    using Read = std::function<std::string(const Values&)>;
    // Each reader is wrapped so that it returns text, which lets one table hold the expectations
    // for four different result types.
    struct Reader {
        const char* name;
        Read read;         // the values read, printed
        Read readNullsAs;  // the same, with a value for nulls
    };
    auto join = [](const auto& values) {
        std::string s;
        for (const auto& v : values) {
            if (!s.empty()) s += ",";
            // Chosen at compile time because std::to_string takes no string. For a double it
            // prints six decimals, so 2.5 becomes 2.500000 in the rows below.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) s += v;
            else s += std::to_string(v);
        }
        return s;
    };
    // The values for nulls are 0, -1.0, false and "none", and the rows with nulls show them in the
    // place of each null.
    const Reader readers[] = {
        {"ReadIntegers", [&](const Values& v) { return join(evaluation.ReadIntegers(v)); },
         [&](const Values& v) { return join(evaluation.ReadIntegers(v, 0)); }},
        {"ReadDoubles", [&](const Values& v) { return join(evaluation.ReadDoubles(v)); },
         [&](const Values& v) { return join(evaluation.ReadDoubles(v, -1.0)); }},
        {"ReadBooleans",
         [&](const Values& v) {
             // Copied into ints so that join prints them as 1 and 0.
             std::vector<int> bits;
             for (bool b : evaluation.ReadBooleans(v)) bits.push_back(b);
             return join(bits);
         },
         [&](const Values& v) {
             std::vector<int> bits;
             for (bool b : evaluation.ReadBooleans(v, false)) bits.push_back(b);
             return join(bits);
         }},
        {"ReadStrings", [&](const Values& v) { return join(evaluation.ReadStrings(v)); },
         [&](const Values& v) { return join(evaluation.ReadStrings(v, "none")); }},
    };
    // The rows also fix some rules. An Integer may be read as a Double but not the other way
    // round, the refusal names the first value that cannot be read, and a null pointer is no null
    // value: it is refused even when a value for nulls is given.
    struct Row {
        const char* reader;
        Values values;
        std::string gives; // the values read, or "error: " and the refusal's text
        // Filled in only where the value for nulls matters. A row refused for another reason
        // leaves it empty and must give the same refusal both ways.
        std::string givesWithNullValue; // empty: as without
    } rows[] = {
        {"ReadIntegers", {integer, invalid}, "-7,9", "-7,9"},
        {"ReadIntegers", {integer, nullInteger, nullObject}, "error: ReadIntegers: value 1 is a null (an Integer), and no value for nulls was given, not an Integer", "-7,0,0"},
        {"ReadIntegers", {integer, real}, "error: ReadIntegers: value 1 is a Double, not an Integer", ""},
        {"ReadIntegers", {boolean}, "error: ReadIntegers: value 0 is a Boolean, not an Integer", ""},
        {"ReadIntegers", {list}, "error: ReadIntegers: value 0 is a list, not an Integer", ""},
        {"ReadIntegers", {integer, nullptr}, "error: ReadIntegers: value 1 is a null pointer, not an Integer", ""},
        {"ReadDoubles", {real, integer}, "2.500000,-7.000000", "2.500000,-7.000000"},
        {"ReadDoubles", {nullObject}, "error: ReadDoubles: value 0 is a null (a generic object), and no value for nulls was given, not a Double or an Integer", "-1.000000"},
        {"ReadDoubles", {text}, "error: ReadDoubles: value 0 is a String, not a Double or an Integer", ""},
        {"ReadBooleans", {boolean, evaluation.Boolean(false)}, "1,0", "1,0"},
        {"ReadBooleans", {integer}, "error: ReadBooleans: value 0 is an Integer, not a Boolean", ""},
        {"ReadBooleans", {boolean, evaluation.Null(Kind::Boolean)}, "error: ReadBooleans: value 1 is a null (a Boolean), and no value for nulls was given, not a Boolean", "1,0"},
        {"ReadStrings", {text, evaluation.String("")}, "seven,", "seven,"},
        {"ReadStrings", {text, nullObject}, "error: ReadStrings: value 1 is a null (a generic object), and no value for nulls was given, not a String", "seven,none"},
        {"ReadStrings", {integer}, "error: ReadStrings: value 0 is an Integer, not a String", ""},
        {"ReadStrings", {}, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.reader) + " " + row.gives);
        for (const Reader& reader : readers) {
            // A row runs only through the reader it names. The name is compared as text, so it
            // must match the table above exactly.
            if (std::string_view(reader.name) != row.reader) continue;
            for (bool withNullValue : {false, true}) {
                // Both branches are strings inside the row, so the reference binds to one of them
                // without a copy.
                const std::string& want =
                    withNullValue && !row.givesWithNullValue.empty() ? row.givesWithNullValue : row.gives;
                std::string got;
                // The refusal's text goes into the same string as a result would, so one
                // comparison catches a wrong value, a wrong message, a missing refusal and an
                // unexpected one.
                try {
                    got = (withNullValue ? reader.readNullsAs : reader.read)(row.values);
                } catch (const BadRequest& e) {
                    got = std::string("error: ") + e.what();
                }
                EXPECT_EQ(got, want) << (withNullValue ? "with a value for nulls" : "without");
            }
        }
    }
}
