// The host's value semantics that every node relies on, and the toolkit's
// first-leaf reader.
#include "Harness.h"
#include "Toolkit.h"

#include "Korvel/Checking.h"

#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ordwyn::test;
using namespace Korvel;
using Korvel::Rule::ObjectProxy;
using Korvel::Rule::ObjectProxyUtility;

namespace {

// Values from document JSON, kept in one evaluation.
struct Values {
    Runtime::Evaluation evaluation;
    ObjectProxy* operator()(std::string_view json) { return ordwyn::ToValue(evaluation, ordwyn::Parse(json), "value"); }
};

} // namespace

TEST(HostValues, Similarity)
{
    struct Row {
        const char* a;
        const char* b;
        bool similar;
    } rows[] = {
        {"null", "null", true},
        {"null", R"({"null": "Integer"})", true},
        {"null", "0", false},
        {"1", "1.0", true},
        {"1", "1.0000000001", true},
        {"1", "1.001", false},
        {R"("a")", R"("A")", true},
        {R"("a")", R"("a ")", false},
        {"true", "true", true},
        {"true", "1", false},
        {"[1, [2, \"x\"]]", "[1.0, [2, \"X\"]]", true},
        {"[1, 2]", "[1, 2, 3]", false},
        {"[]", "[]", true},
        {"[]", "0", false},
        {R"({"invalid": 3})", "3", true},
    };
    Values v;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " ~ " + row.b);
        EXPECT_EQ(ObjectProxyUtility::IsSimilar(v(row.a), v(row.b)), row.similar);
        EXPECT_EQ(ObjectProxyUtility::IsSimilar(v(row.b), v(row.a)), row.similar);
    }
}

TEST(HostValues, Equality)
{
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"2", "2", true},
        {"2", "2.0", false},
        {R"("a")", R"("A")", false},
        {R"("a")", R"("a")", true},
        {"[1, [2]]", "[1, [2]]", true},
        {"[1, [2]]", "[1, [3]]", false},
        {R"({"null": "Integer"})", R"({"null": "Integer"})", true},
        {R"({"null": "Integer"})", "null", false},
        {"false", "0", false},
    };
    Values v;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " == " + row.b);
        EXPECT_EQ(v(row.a)->IsEqual(v(row.b)), row.equal);
    }
}

TEST(HostValues, IntegerAndBooleanReading)
{
    struct Row {
        const char* value;
        int integer;
        bool boolean;
    } rows[] = {
        {"7", 7, true},         {"0", 0, false},           {"-2.9", -2, true},        {"2.9", 2, true},
        {"1e300", INT_MAX, true}, {"-1e300", INT_MIN, true}, {"true", 1, true},         {"false", 0, false},
        {"null", 0, false},     {R"("5")", 0, false},      {"[5]", 0, false},         {R"({"null": "Integer"})", 0, false},
        {R"({"invalid": 4})", 4, true},
    };
    Values v;
    const UString value = Rule::IntegerObjectProxyTemplate::GetValuePropertyAttributeName();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ObjectProxy* p = v(row.value);
        EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(p), row.integer);
        EXPECT_EQ(p->GetIntegerProperty(value), row.integer);
        EXPECT_EQ(Rule::BooleanObjectProxy::GetBoolean(p), row.boolean);
        EXPECT_EQ(p->GetBooleanProperty(value), row.boolean);
        EXPECT_EQ(p->GetIntegerProperty(UString("Other")), 0);
    }
    EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(nullptr), 0);
    EXPECT_FALSE(Rule::BooleanObjectProxy::GetBoolean(nullptr));
}

TEST(HostValues, NullsValidityAndRemoveNull)
{
    Values v;
    ObjectProxy* invalid = v(R"({"invalid": [1]})");
    EXPECT_TRUE(invalid->IsOfClass(Rule::CompositeObjectProxy::ThisClassId)); // an invalid list is still a list
    EXPECT_FALSE(ObjectProxyUtility::IsValid(invalid));
    EXPECT_FALSE(ObjectProxyUtility::IsNull(invalid));
    EXPECT_FALSE(ObjectProxyUtility::IsValid(v("null")));
    EXPECT_TRUE(ObjectProxyUtility::IsNull(nullptr));
    EXPECT_TRUE(ObjectProxyUtility::IsValid(v("1")));

    v.evaluation.WithHelper(UString("ListLength"), [&](Rule::NodeExecutionHelper&) {
        ObjectProxy* list = v("[1]");
        ObjectProxy* null = ObjectProxyUtility::GetNull(list);
        EXPECT_TRUE(null->isNull);
        EXPECT_TRUE(null->IsOfClass(Rule::CompositeObjectProxy::ThisClassId));
        EXPECT_EQ(null->GetIdentifier(), list->GetIdentifier());
        EXPECT_EQ(ObjectProxyUtility::GetNull(v("\"s\""))->GetIdentifier(), Rule::Types::String());
    });

    Rule::PortInput port(UString("P"), {v("1"), v("null"), v("2"), v(R"({"null": "List"})")});
    ObjectProxy* first = port.second[0];
    ObjectProxyUtility::RemoveNull(port);
    ASSERT_EQ(port.second.size(), 2u);
    EXPECT_EQ(port.second[0], first);
}

// A list keeps its type as the identifier's number: names interned from
// several threads at once (past many of the number table's chunks) all come
// back from their numbers, and lists and generic values report their type.
TEST(HostValues, TypesComeBackFromTheirNumbers)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 3000; ++i) {
                Rule::Identifier id("type " + std::to_string(i % 1500) + (i % 2 ? "" : " of " + std::to_string(t)));
                Rule::Identifier back = Rule::Identifier::Numbered(id.Number());
                if (!(back == id) || back.GetName() != id.GetName()) ++wrong[t];
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));

    Values v;
    v.evaluation.WithHelper(UString("ListLength"), [&](Rule::NodeExecutionHelper& helper) {
        const Rule::Identifier points("Points");
        Rule::CompositeObjectProxy* list = Rule::Factory::CreateCompositeObjectProxy(&helper, points);
        EXPECT_EQ(list->Type(), points);
        EXPECT_EQ(list->GetIdentifier().GetName(), "Points");
        EXPECT_EQ(ObjectProxyUtility::GetNull(list)->GetIdentifier(), points);
        EXPECT_EQ(Rule::Factory::CreateObjectProxy(&helper, Rule::Identifier("Shape"))->GetIdentifier().GetName(), "Shape");
        EXPECT_EQ(v("[]")->GetIdentifier(), Rule::Types::List());
    });
}

// A list made for a known count has its items in the arena; one that grows
// past it, or is set anew, moves them to the heap, and the arena's block is
// left alone (a free of it would be a fault AddressSanitizer names).
TEST(HostValues, ListsMadeForACountGrowAndAreSetAnew)
{
    Values v;
    ObjectProxy* one = v("1");
    std::vector<Rule::CompositeObjectProxy*> lists;
    for (std::size_t capacity : {std::size_t(1), std::size_t(3), std::size_t(600), std::size_t(5000)}) {
        Rule::CompositeObjectProxy* list = v.evaluation.EmptyList(capacity);
        for (std::size_t i = 0; i < capacity + 2; ++i) list->Append(one);
        EXPECT_EQ(list->GetCount(), static_cast<int>(capacity + 2));
        lists.push_back(list);
    }
    for (auto* list : lists) EXPECT_FALSE(list->HoldsRoom());
    Rule::CompositeObjectProxy* set = v.evaluation.EmptyList(2);
    EXPECT_TRUE(set->HoldsRoom());
    set->Append(one);
    ObjectProxy* two = v("2");
    const Rule::ProxyList fits{two}, larger{one, two, one};
    set->Set(fits); // a copy that fits its room stays there
    EXPECT_TRUE(set->HoldsRoom());
    set->Set(larger);
    EXPECT_FALSE(set->HoldsRoom());
    EXPECT_EQ(set->Items(), (Rule::ProxyList{one, two, one}));
    Rule::ProxyList moved = lists[0]->Items();
    lists[0]->Set(std::move(moved));
    EXPECT_EQ(lists[0]->GetCount(), 3);
    Rule::CompositeObjectProxy* reserved = v.evaluation.EmptyList(2);
    reserved->Append(two);
    reserved->Reserve(2);
    EXPECT_TRUE(reserved->HoldsRoom());
    reserved->Reserve(10);
    EXPECT_FALSE(reserved->HoldsRoom());
    EXPECT_EQ(reserved->Items(), (Rule::ProxyList{two}));
    Rule::CompositeObjectProxy* replaced = v.evaluation.EmptyList(4);
    replaced->Append(one);
    replaced->Set(Rule::ProxyList{two, two}); // moved in: the room is left
    EXPECT_FALSE(replaced->HoldsRoom());
    replaced->Set(Rule::ProxyList(8, two));
    EXPECT_EQ(replaced->GetCount(), 8);
    // Strings with text on the heap after each left room: the walk that
    // destroys them must step over the room (a leak otherwise).
    for (int i = 0; i < 3; ++i) v.evaluation.String(std::string(40, 'x'));
    EXPECT_LE(v.evaluation.BytesInUse(), std::size_t(1) << 20);
}

// A string whose text is past the limit is refused as it is made; the
// arena steps over its room when it lets its proxies go, and the proxies made
// after it (a list grown to the heap among them) are destroyed as usual.
TEST(HostValues, AProxyRefusedAsItIsMadeLeavesTheArenaWhole)
{
    auto evaluation = std::make_unique<Runtime::Evaluation>(std::size_t(1) << 20);
    ObjectProxy* one = evaluation->Integer(1);
    bool refused = false;
    try {
        for (int i = 0; i < 100; ++i) evaluation->String(std::string(64 << 10, 'x'));
    } catch (const Memory::OutOfMemory&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    evaluation->Refund(evaluation->BytesInUse() / 2);
    Rule::CompositeObjectProxy* list = evaluation->EmptyList(1);
    for (int i = 0; i < 40; ++i) list->Append(one);
    ObjectProxy* text = evaluation->String(std::string(100, 'y'));
    EXPECT_EQ(static_cast<Rule::StringObjectProxy*>(text)->GetText().size(), 100u);
    EXPECT_EQ(list->GetCount(), 40);
    evaluation.reset(); // leaks or a bad walk are for AddressSanitizer to name
}

TEST(HostValues, DeepListsCompareWithoutRecursion)
{
    Runtime::Evaluation evaluation;
    auto deep = [&](int leaf) {
        ObjectProxy* value = evaluation.Integer(leaf);
        for (int i = 0; i < 100000; ++i) value = evaluation.List({value});
        return value;
    };
    ObjectProxy* a = deep(1);
    EXPECT_TRUE(ObjectProxyUtility::IsSimilar(a, deep(1)));
    EXPECT_FALSE(ObjectProxyUtility::IsSimilar(a, deep(2)));
    EXPECT_TRUE(a->IsEqual(deep(1)));
    std::string text;
    ordwyn::WriteValue(text, a);
    EXPECT_EQ(text, Nested(100000, "1"));
}

TEST(HostValues, ProxiesOutsideAnEvaluationAreAHostError)
{
    Rule::NodeExecutionHelper* noOwner = nullptr;
    EXPECT_THROW(Rule::Factory::CreateObjectProxy(noOwner, Rule::Types::Integer()), AssertionFailed);
    EXPECT_THROW(Rule::BooleanObjectProxy::CreateObjectProxy(12345u, true), AssertionFailed);
}

// The class tree: the helper and ObjectProxy under Object, the five value
// classes under ObjectProxy; unknown ids belong to nothing.
TEST(HostClasses, SubClassFollowsTheTree)
{
    namespace Id = Korvel::OM::ClassIds;
    auto parent = [](OM::ClassId c) -> OM::ClassId {
        if (c == Id::NodeExecutionHelper || c == Id::ObjectProxy) return Id::Object;
        if (c >= Id::CompositeObjectProxy && c <= Id::StringObjectProxy) return Id::ObjectProxy;
        return 0;
    };
    for (OM::ClassId id = 0; id < 12; ++id)
        for (OM::ClassId base = 0; base < 40; ++base) {
            bool expected = false;
            for (OM::ClassId c = id; c != 0 && c <= Id::StringObjectProxy; c = parent(c)) expected |= c == base;
            EXPECT_EQ(OM::IsSubClass(id, base), expected) << id << " under " << base;
        }
}

// Port maps order names bytewise, unsigned, shorter first on a common
// prefix; the comparison works in words, so lengths around 4 and 8 matter.
TEST(HostStrings, BytewiseOrderAndEquality)
{
    const std::vector<std::string> names = {
        "", "a", "b", "ab", "abc", "abcd", "abce", "abcde", "abdde", "List", "List1", "List2", "List10",
        "abcdefg", "abcdefgh", "abcdefgi", "abcdefghi", "abcdefghij", "abcdefgh\x01", "abcdefghijklmnop",
        "abcdefghijklmnoq", "abcdefghijklmnopq", std::string("ab\0c", 4), std::string("ab\0d", 4), "\x7f", "\x80",
        "\xff", "a\xff", "\xc3\xa9t\xc3\xa9", "Zz", "zz", "Description", "InvalidFlags", "NullFlags"};
    const UString::BytewiseComparator less;
    for (const std::string& a : names)
        for (const std::string& b : names) {
            // The reference: std::string compares its chars as unsigned bytes.
            EXPECT_EQ(less(UString(a), UString(b)), a < b) << '"' << a << "\" < \"" << b << '"';
            EXPECT_EQ(UString(a) == UString(b), a == b) << '"' << a << "\" == \"" << b << '"';
        }
}

TEST(FirstLeafInteger, Cases)
{
    struct Row {
        const char* port;
        int expected;
    } rows[] = {
        {"[]", 1},
        {"[null, 5]", 1},
        {"[0]", 0},
        {"[-4]", -4},
        {"[[3]]", 3},
        {"[[[]]]", 1},
        {"[[[null], 2]]", 1},
        {"[[[5, 7], 9]]", 5},
        {R"([{"null": "List"}])", 1},
        {"[2, 8]", 2},
    };
    Values v;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        Runtime::Values values = ordwyn::ToPortValues(v.evaluation, ordwyn::Parse(row.port), "Level");
        Rule::PortInput input(UString("Level"), Rule::ProxyList(values.begin(), values.end()));
        EXPECT_EQ(ListManagement::GetFirstLeafInteger(input), row.expected);
        EXPECT_EQ(input.second.size(), values.size()); // the caller's copy is untouched
    }
}

TEST(FirstLeafInteger, FollowsFirstItemsAHundredThousandLevelsDown)
{
    Runtime::Evaluation evaluation;
    Rule::ObjectProxy* value = evaluation.Integer(42);
    for (int i = 0; i < 100000; ++i) value = evaluation.List({value, evaluation.Integer(0)});
    EXPECT_EQ(ListManagement::GetFirstLeafInteger(Rule::PortInput(UString("Level"), {value})), 42);
}
