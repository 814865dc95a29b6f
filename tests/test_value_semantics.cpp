// The host's value semantics at their boundaries: similarity and equality
// over every pair of kinds, the 1e-9 tolerance exactly at and just past its
// edge, signed zero, NaN and infinities, and the integer, boolean, null and
// validity readings. The matching nodes and the similarity index rest on
// these answers, so each row pins one edge a plausible change would move.
#include "Korvel/Runtime/Runtime.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Rule/ObjectProxy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

using namespace Korvel;
using Korvel::Rule::ObjectProxy;
using Korvel::Rule::ObjectProxyUtility;
using Kind = Korvel::Rule::ObjectProxy::Kind;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so the tables write the expected answers
// out by hand instead of deriving them by comparing the two inputs.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Neighbouring doubles just below 2^23 lie 2^-30 apart, about 9.3e-10, which is within the
// tolerance; from 2^23 up the step is 2^-29, about 1.86e-9, which is not. The two rows on
// neighbours of this value therefore expect opposite answers.
const double kTwo23 = 8388608.0; // from here up, neighbouring doubles lie more than 1e-9 apart

// Named values of one evaluation, so that rows read as text.
class Pool {
public:
    // CreateObjectProxy needs a helper, and one is at hand only inside the WithHelper callback, so
    // the two generic objects are made here once and kept as pointers. The callback has to have
    // run before a row asks for object(), as the member would otherwise still be null and the row
    // would call IsEqual through it.
    Pool()
    {
        evaluation_.WithHelper(UString("ListLength"), [&](Rule::NodeExecutionHelper& helper) {
            object_ = Rule::Factory::CreateObjectProxy(&helper, Rule::Types::Object());
            otherObject_ = Rule::Factory::CreateObjectProxy(&helper, Rule::Types::Object());
        });
    }
    Runtime::Evaluation& evaluation() { return evaluation_; }
    ObjectProxy* I(int v) { return evaluation_.Integer(v); }
    ObjectProxy* D(double v) { return evaluation_.Double(v); }
    ObjectProxy* B(bool v) { return evaluation_.Boolean(v); }
    ObjectProxy* S(const char* v) { return evaluation_.String(v); }
    ObjectProxy* N(Kind kind) { return evaluation_.Null(kind); }
    // Taking Values lets a row write the items in braces, so {} gives an empty list and lists can
    // be nested in place.
    ObjectProxy* L(Runtime::Values items) { return evaluation_.List(items); }
    // Marks the proxy passed in and returns that same pointer, not a marked copy. Callers
    // therefore hand it a value made on the spot. All rows of a table are built before the first
    // one is checked, so a mark on a shared value would also show in the rows that expect it
    // unmarked, such as "true" beside "invalid true".
    ObjectProxy* Invalid(ObjectProxy* p)
    {
        p->MarkInvalid();
        return p;
    }
    ObjectProxy* object() { return object_; } // a non-null value of the generic type
    // Made in the same way as object() but a separate proxy. The pair shows that a generic object
    // equals itself and not another one of its type.
    ObjectProxy* otherObject() { return otherObject_; }

private:
    // The proxies live as long as this evaluation, so each test declares its Pool ahead of the
    // rows that point into it.
    Runtime::Evaluation evaluation_;
    ObjectProxy* object_ = nullptr;
    ObjectProxy* otherObject_ = nullptr;
};

} // namespace

// Each row gives one pair with its two expected answers, and the loop below asks both questions in
// both directions. A new edge case needs only a new row, written in one order.
TEST(ValueSemantics, SimilarityAndEqualityOverPairsOfKinds)
{
    Pool p;
    // One representable step past the edge. Together with the rows at exactly 1e-9 it fixes the
    // comparison from both sides: a strict "less than" would fail the rows at the edge, and a
    // slightly wider tolerance would fail the rows past it.
    const double past = std::nextafter(1e-9, 1.0); // the first double beyond the tolerance
    struct Row {
        const char* name;
        ObjectProxy* a;
        ObjectProxy* b;
        // Similarity does not carry over from pair to pair: 0 is similar to both 1e-9 and -1e-9,
        // yet those two lie 2e-9 apart and are not similar to each other. Code that groups values
        // by similarity cannot assume that members of a group match one another.
        bool similar;
        // Kept apart from similar because neither answer implies the other. Integer 2 and double
        // 2.0 are similar but not equal, since equality also looks at the kind, and nulls of
        // different types differ in the same way. Infinity equals itself but is not similar to
        // itself: inf - inf is NaN, which lies within no tolerance.
        bool equal;
    } rows[] = {
        // integers, and integers beside doubles
        {"int = int", p.I(1), p.I(1), true, true},
        {"int != int", p.I(1), p.I(2), false, false},
        {"int ~ same double", p.I(2), p.D(2.0), true, false},
        {"int ~ double at tolerance", p.I(0), p.D(1e-9), true, false},
        {"int vs double past tolerance", p.I(0), p.D(past), false, false},
        {"int ~ double at tolerance below", p.I(0), p.D(-1e-9), true, false},
        {"extreme ints", p.I(INT_MIN), p.I(INT_MAX), false, false},
        // the tolerance, inclusive, on both sides
        {"0 ~ 1e-9", p.D(0), p.D(1e-9), true, false},
        {"0 vs just past 1e-9", p.D(0), p.D(past), false, false},
        {"0 ~ -1e-9", p.D(0), p.D(-1e-9), true, false},
        {"0 vs just past -1e-9", p.D(0), p.D(-past), false, false},
        {"-1e-9 vs 1e-9", p.D(-1e-9), p.D(1e-9), false, false},
        {"6e-10 ~ 1.2e-9", p.D(6e-10), p.D(1.2e-9), true, false},
        {"0 vs 1.2e-9", p.D(0), p.D(1.2e-9), false, false},
        {"neighbours below 2^23", p.D(kTwo23), p.D(std::nextafter(kTwo23, 0.0)), true, false},
        {"neighbours above 2^23", p.D(kTwo23), p.D(std::nextafter(kTwo23, kInf)), false, false},
        {"huge equal doubles", p.D(1e300), p.D(1e300), true, true},
        {"huge neighbours", p.D(1e300), p.D(std::nextafter(1e300, kInf)), false, false},
        {"tiny doubles", p.D(5e-324), p.D(-5e-324), true, false},
        // signed zero, NaN, infinities
        {"-0 ~ 0", p.D(-0.0), p.D(0.0), true, true},
        {"-0 ~ int 0", p.D(-0.0), p.I(0), true, false},
        {"NaN vs NaN", p.D(kNaN), p.D(kNaN), false, false},
        {"NaN vs 0", p.D(kNaN), p.D(0), false, false},
        {"inf vs inf: equal, not similar", p.D(kInf), p.D(kInf), false, true},
        {"-inf vs -inf", p.D(-kInf), p.D(-kInf), false, true},
        {"inf vs -inf", p.D(kInf), p.D(-kInf), false, false},
        {"inf vs largest double", p.D(kInf), p.D(std::numeric_limits<double>::max()), false, false},
        // booleans, against booleans and against numbers
        {"true ~ true", p.B(true), p.B(true), true, true},
        {"false ~ false", p.B(false), p.B(false), true, true},
        {"true vs false", p.B(true), p.B(false), false, false},
        {"true vs int 1", p.B(true), p.I(1), false, false},
        {"false vs int 0", p.B(false), p.I(0), false, false},
        {"true vs double 1", p.B(true), p.D(1.0), false, false},
        {"invalid true ~ true", p.Invalid(p.B(true)), p.B(true), true, true},
        {"invalid true vs false", p.Invalid(p.B(true)), p.B(false), false, false},
        // strings: ASCII case only
        {"same string", p.S("abc"), p.S("abc"), true, true},
        {"ASCII case", p.S("abc"), p.S("AbC"), true, false},
        {"empty strings", p.S(""), p.S(""), true, true},
        {"trailing space", p.S("a"), p.S("a "), false, false},
        {"[ vs { (not letters)", p.S("["), p.S("{"), false, false},
        {"@ vs `", p.S("@"), p.S("`"), false, false},
        {"Z ~ z, edge of the range", p.S("Z"), p.S("z"), true, false},
        {"non-ASCII case differs", p.S("\xc3\xa9"), p.S("\xc3\x89"), false, false},
        {"non-ASCII same", p.S("\xc3\xa4x"), p.S("\xc3\xa4X"), true, false},
        {"string vs int", p.S("1"), p.I(1), false, false},
        {"string vs boolean", p.S("true"), p.B(true), false, false},
        // nulls of every type
        {"null ~ null", p.N(Kind::Object), p.N(Kind::Object), true, true},
        {"typed nulls alike", p.N(Kind::Integer), p.N(Kind::String), true, false},
        {"null list ~ null integer", p.N(Kind::List), p.N(Kind::Integer), true, false},
        {"null integer = null integer", p.N(Kind::Integer), p.N(Kind::Integer), true, true},
        {"null vs 0", p.N(Kind::Integer), p.I(0), false, false},
        {"null vs empty string", p.N(Kind::String), p.S(""), false, false},
        {"null list vs empty list", p.N(Kind::List), p.L({}), false, false},
        {"null vs false", p.N(Kind::Boolean), p.B(false), false, false},
        // lists, item by item
        {"lists alike", p.L({p.I(1), p.S("a")}), p.L({p.D(1.0), p.S("A")}), true, false},
        {"lists equal", p.L({p.I(1), p.I(2)}), p.L({p.I(1), p.I(2)}), true, true},
        {"lengths differ", p.L({p.I(1), p.I(2)}), p.L({p.I(1), p.I(2), p.I(3)}), false, false},
        {"empty lists", p.L({}), p.L({}), true, true},
        {"nesting differs", p.L({p.L({p.I(1)})}), p.L({p.I(1)}), false, false},
        {"list vs its item", p.L({p.I(1)}), p.I(1), false, false},
        {"nulls inside", p.L({p.N(Kind::Object)}), p.L({p.N(Kind::Integer)}), true, false},
        {"tolerance inside", p.L({p.D(0)}), p.L({p.D(1e-9)}), true, false},
        {"past tolerance inside", p.L({p.D(0)}), p.L({p.D(past)}), false, false},
        {"NaN inside", p.L({p.D(kNaN)}), p.L({p.D(kNaN)}), false, false},
        {"booleans inside", p.L({p.B(true)}), p.L({p.B(false)}), false, false},
        // invalid values keep their kind and compare by value
        {"invalid int ~ int", p.Invalid(p.I(3)), p.I(3), true, true},
        {"invalid string ~ other case", p.Invalid(p.S("A")), p.S("a"), true, false},
        {"invalid list ~ list", p.Invalid(p.L({p.I(1)})), p.L({p.I(1)}), true, true},
        {"invalid int vs other int", p.Invalid(p.I(3)), p.I(4), false, false},
        // a non-null value of the generic type is like nothing, itself included
        {"object vs itself", p.object(), p.object(), false, true},
        {"object vs object", p.object(), p.otherObject(), false, false},
        {"object vs null", p.object(), p.N(Kind::Object), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ObjectProxyUtility::IsSimilar(row.a, row.b), row.similar);
        // The swapped order matters where the two sides differ in kind, such as an integer beside
        // a double, since the answer must not depend on which one comes first.
        EXPECT_EQ(ObjectProxyUtility::IsSimilar(row.b, row.a), row.similar);
        EXPECT_EQ(row.a->IsEqual(row.b), row.equal);
        EXPECT_EQ(row.b->IsEqual(row.a), row.equal);
    }
    // A null pointer stands for a null.
    EXPECT_TRUE(ObjectProxyUtility::IsSimilar(nullptr, p.N(Kind::Integer)));
    EXPECT_TRUE(ObjectProxyUtility::IsSimilar(nullptr, nullptr));
    EXPECT_FALSE(ObjectProxyUtility::IsSimilar(nullptr, p.I(0)));
    // IsEqual is called on an object, so a null pointer can only be its argument, and the answer
    // is false. IsSimilar takes both values as arguments and accepts a null pointer on the left
    // too.
    EXPECT_FALSE(p.I(0)->IsEqual(nullptr));
}

// Strings are compared eight bytes at a time: a difference of case, or of
// a byte next to the letters, at each place of strings about one, two and
// three words long, the tail's first and last byte included.
TEST(ValueSemantics, StringsComparedAtEveryPlace)
{
    Pool p;
    // These are 25 letters, one more than three words of eight bytes. Lengths 1 to 25 thus cover
    // whole words at 8, 16 and 24 as well as tails of one to seven bytes.
    const std::string letters = "abcdefghijklmnopqrstuvwxy";
    for (std::size_t n = 1; n <= letters.size(); ++n)
        for (std::size_t at = 0; at < n; ++at) {
            SCOPED_TRACE("length " + std::to_string(n) + ", place " + std::to_string(at));
            const std::string text = letters.substr(0, n);
            // Gives the text with only the byte at the current place replaced. For length 3 and
            // place 1, with('B') makes "aBc", so a wrong answer can only come from that place.
            auto with = [&](char c) {
                std::string changed = text;
                changed[at] = c;
                return p.S(changed.c_str());
            };
            ObjectProxy* original = p.S(text.c_str());
            EXPECT_TRUE(ObjectProxyUtility::IsSimilar(original, with(static_cast<char>(text[at] - 'a' + 'A'))));
            // Equality keeps case apart at the same places where similarity ignores it.
            EXPECT_FALSE(original->IsEqual(with(static_cast<char>(text[at] - 'a' + 'A'))));
            // The first four bytes sit directly outside the letter ranges: ` before a, { after z,
            // @ before A and [ after Z. The last two are 'a' and 'A' with the top bit set, so at
            // place 0 a comparison that dropped that bit would take them for the letter itself.
            for (char other : {'`', '{', '@', '[', '\xe1', '\xc1'}) {
                // The byte is printed as a number because the last two are not readable characters
                // on their own.
                EXPECT_FALSE(ObjectProxyUtility::IsSimilar(original, with(other))) << int(other);
                // Asking the other way round catches case folding that is applied to one side
                // only.
                EXPECT_FALSE(ObjectProxyUtility::IsSimilar(with(other), original)) << int(other);
            }
            // Non-ASCII bytes a case apart in ASCII terms stay apart.
            EXPECT_FALSE(ObjectProxyUtility::IsSimilar(with('\xc1'), with('\xe1')));
        }
}

// Reads each value as an integer and as a boolean by two routes, the static getter and the named
// property, and expects the same answer from both. Nullness and validity are checked for the same
// value.
TEST(ValueSemantics, ReadingsOfEveryKind)
{
    Pool p;
    struct Row {
        const char* name;
        ObjectProxy* value;
        // Fractions are cut toward zero, so 2147483647.5 becomes INT_MAX and is still in range.
        // NaN and the infinities have no int value, and a plain C++ cast of them is undefined, so
        // their rows pin 0 and the two ends of the range.
        int integer;
        // Not derived from the integer reading: 0.4 and NaN both read as integer 0 but as true,
        // because neither compares equal to zero, while -0.0 does and reads as false. Strings and
        // lists read as false whatever they hold, "5" included.
        bool boolean;
        bool null;
        // False for nulls as well as for marked values, so it cannot stand in for the null column:
        // an invalid 4 is not null and still reads as 4.
        bool valid;
    } rows[] = {
        {"int 7", p.I(7), 7, true, false, true},
        {"int 0", p.I(0), 0, false, false, true},
        {"int -1", p.I(-1), -1, true, false, true},
        {"double 2.9 truncates", p.D(2.9), 2, true, false, true},
        {"double -2.9 truncates toward zero", p.D(-2.9), -2, true, false, true},
        {"double 0.4: integer 0, boolean true", p.D(0.4), 0, true, false, true},
        {"double -0", p.D(-0.0), 0, false, false, true},
        {"double NaN", p.D(kNaN), 0, true, false, true},
        {"double inf saturates", p.D(kInf), INT_MAX, true, false, true},
        {"double -inf saturates", p.D(-kInf), INT_MIN, true, false, true},
        {"just below the top", p.D(2147483646.9), 2147483646, true, false, true},
        {"past the top", p.D(2147483647.5), INT_MAX, true, false, true},
        {"past the bottom", p.D(-2147483648.9), INT_MIN, true, false, true},
        {"true", p.B(true), 1, true, false, true},
        {"false", p.B(false), 0, false, false, true},
        {"string digits", p.S("5"), 0, false, false, true},
        {"empty string", p.S(""), 0, false, false, true},
        {"list", p.L({p.I(5)}), 0, false, false, true},
        {"null integer", p.N(Kind::Integer), 0, false, true, false},
        {"null boolean", p.N(Kind::Boolean), 0, false, true, false},
        {"null object", p.N(Kind::Object), 0, false, true, false},
        {"invalid int reads its value", p.Invalid(p.I(4)), 4, true, false, false},
        {"invalid true", p.Invalid(p.B(true)), 1, true, false, false},
        {"invalid list", p.Invalid(p.L({p.I(1)})), 0, false, false, false},
        {"generic object", p.object(), 0, false, false, true},
    };
    // One name, taken from the integer template, serves both property reads in every row, strings,
    // lists and nulls included.
    const UString value = Rule::IntegerObjectProxyTemplate::GetValuePropertyAttributeName();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(row.value), row.integer);
        EXPECT_EQ(row.value->GetIntegerProperty(value), row.integer);
        EXPECT_EQ(Rule::BooleanObjectProxy::GetBoolean(row.value), row.boolean);
        EXPECT_EQ(row.value->GetBooleanProperty(value), row.boolean);
        EXPECT_EQ(ObjectProxyUtility::IsNull(row.value), row.null);
        EXPECT_EQ(ObjectProxyUtility::IsValid(row.value), row.valid);
    }
    // A null pointer gets the same two answers as the rows for typed nulls: null, and not valid.
    EXPECT_TRUE(ObjectProxyUtility::IsNull(nullptr));
    EXPECT_FALSE(ObjectProxyUtility::IsValid(nullptr));
}

// Asks for the null belonging to each value and checks that it is a new proxy which has lost the
// value but kept the kind, class and identifier.
TEST(ValueSemantics, GetNullKeepsClassAndType)
{
    Pool p;
    // An identifier of the test's own, so that the list carrying it shows whether the type is
    // taken from the value; a null built from the kind alone would not have it.
    const Rule::Identifier custom("Custom");
    struct Row {
        const char* name;
        ObjectProxy* value;
    } rows[] = {
        {"int", p.I(3)},
        {"double", p.D(1.5)},
        {"boolean", p.B(true)},
        {"string", p.S("x")},
        {"list", p.L({p.I(1)})},
        {"list of its own type", p.evaluation().List({}, custom)},
        {"null string", p.N(Kind::String)},
        {"invalid int", p.Invalid(p.I(2))},
        {"generic object", p.object()},
    };
    // GetNull is not passed the helper, but its calls stay inside the callback, where one exists.
    // The rows themselves are built before it.
    p.evaluation().WithHelper(UString("ListLength"), [&](Rule::NodeExecutionHelper&) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ObjectProxy* null = ObjectProxyUtility::GetNull(row.value);
            // Holds for the row that is already null too: GetNull gives a new proxy there and does
            // not return its argument. A failure leaves the callback at once, so the remaining
            // rows and the null pointer check are skipped.
            ASSERT_NE(null, row.value);
            EXPECT_TRUE(null->isNull);
            EXPECT_EQ(null->GetKind(), row.value->GetKind());
            EXPECT_EQ(null->GetClassId(), row.value->GetClassId());
            EXPECT_EQ(null->GetIdentifier(), row.value->GetIdentifier());
            // Whatever type the null has kept, it is similar to a null of the generic type, as
            // with the typed nulls in the table of pairs.
            EXPECT_TRUE(ObjectProxyUtility::IsSimilar(null, p.N(Kind::Object)));
            EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(null), 0);
        }
        // A null pointer has no type to keep, so the result is a real proxy, a null of the generic
        // Object type, which can be dereferenced.
        ObjectProxy* none = ObjectProxyUtility::GetNull(nullptr);
        EXPECT_TRUE(none->isNull);
        EXPECT_EQ(none->GetIdentifier(), Rule::Types::Object());
    });
}
