// Values in bulk: an embedder's native arrays made into proxies in one pass
// of the arena, and values read back into native vectors.
#include "Arena.h"
#include "Context.h"

#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <string>

namespace Korvel::Runtime {

namespace {

using Rule::ObjectProxy;
using Kind = ObjectProxy::Kind;

// A span or a view that names no memory but claims a size: reading it would
// read whatever lies at address 0 onwards.
[[noreturn, gnu::cold]] void RefuseNullData(const std::string& what, std::size_t size)
{
    throw BadRequest(what + " is a null pointer with a size of " + std::to_string(size));
}

inline void CheckData(const void* data, std::size_t size, const char* what)
{
    if (!data && size != 0) RefuseNullData(what, size);
}

void CheckTexts(std::span<const std::string_view> texts)
{
    CheckData(texts.data(), texts.size(), "the span of texts");
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].data() && !texts[i].empty()) RefuseNullData("text " + std::to_string(i), texts[i].size());
}

template <class Proxy> constexpr std::size_t kRoom = (sizeof(Proxy) + Arena::kAlignment - 1) & ~(Arena::kAlignment - 1);

// Makes `n` proxies of class Proxy, the i-th from `value(i)`, handing each to
// `take` in order. The evaluation is current meanwhile, so that the arena's
// blocks and a string's text are charged to it; the deadline is looked at
// once per kStepsPerCheck proxies, as often as one maker at a time would.
template <class Proxy, class Value, class Take>
void MakeEach(Evaluation& evaluation, std::size_t n, const Value& value, const Take& take)
{
    // A look now also restarts the count of steps, so that the one step
    // Active takes cannot come to a look of its own (which must not throw).
    evaluation.CheckInterrupted();
    Evaluation::Active active(evaluation);
    Context& context = CurrentContext();
    Arena& arena = *context.arena;
    // One block for them all, taken (and charged) with the first: a count
    // past the limit is refused before any proxy is made.
    arena.Expect(n * kRoom<Proxy>);
    for (std::size_t i = 0; i < n;) {
        const std::size_t end = std::min(n, i + static_cast<std::size_t>(kStepsPerCheck));
        Step(context.budget, end - i);
        for (; i < end; ++i) take(arena.Make<Proxy>(value(i)));
    }
}

// Refuses, before anything is taken, `n` proxies of `room` bytes each that
// the limit cannot hold (as the arena would refuse them, with the host's
// out-of-memory error), so that no vector of n pointers is reserved for them.
void CheckRoom(Evaluation& evaluation, std::size_t n, std::size_t room)
{
    const std::size_t bytes = n > static_cast<std::size_t>(-1) / room ? static_cast<std::size_t>(-1) : n * room;
    evaluation.Charge(bytes);
    evaluation.Refund(bytes);
}

template <class Proxy, class Value> Values MakeValues(Evaluation& evaluation, std::size_t n, const Value& value)
{
    CheckRoom(evaluation, n, kRoom<Proxy>);
    Values values;
    values.reserve(n);
    AdviseHugePages(values.data(), n * sizeof(ObjectProxy*)); // filled whole, next
    MakeEach<Proxy>(evaluation, n, value, [&](ObjectProxy* p) { values.push_back(p); });
    return values;
}

template <class Proxy, class Value>
Rule::CompositeObjectProxy* MakeList(Evaluation& evaluation, std::size_t n, const Value& value)
{
    CheckRoom(evaluation, n, kRoom<Proxy> + sizeof(ObjectProxy*));
    Rule::CompositeObjectProxy* list = evaluation.EmptyList(n); // its items counted and charged
    MakeEach<Proxy>(evaluation, n, value, [&](ObjectProxy* p) { list->Append(p); });
    return list;
}

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Integer: return "an Integer";
    case Kind::Double: return "a Double";
    case Kind::Boolean: return "a Boolean";
    case Kind::String: return "a String";
    case Kind::List: return "a list";
    case Kind::Object: break;
    }
    return "a generic object";
}

// Reads each value with `read` when `accepts` its kind; a null reads as
// `ifNull` when given. Anything else is refused, naming the first.
template <class T, class Out, class Accepts, class Read>
Out ReadEach(Evaluation& evaluation, std::span<const ObjectProxy* const> values, const std::optional<T>& ifNull,
             const char* reader, const char* wanted, const Accepts& accepts, const Read& read)
{
    CheckData(values.data(), values.size(), "the span of values");
    Out out;
    out.reserve(values.size());
    for (std::size_t i = 0; i < values.size();) {
        evaluation.CheckInterrupted();
        const std::size_t end = std::min(values.size(), i + static_cast<std::size_t>(kStepsPerCheck));
        for (; i < end; ++i) {
            const ObjectProxy* v = values[i];
            if (v && !v->isNull && accepts(v->GetKind())) {
                out.emplace_back(read(*v));
                continue;
            }
            if (v && v->isNull && ifNull) {
                out.emplace_back(*ifNull);
                continue;
            }
            std::string what = !v ? "a null pointer"
                               : v->isNull ? std::string("a null (") + KindName(v->GetKind()) + "), and no value for nulls was given"
                                           : KindName(v->GetKind());
            throw BadRequest(std::string(reader) + ": value " + std::to_string(i) + " is " + what + ", not " + wanted);
        }
    }
    return out;
}

const std::string& TextOf(const ObjectProxy& v) { return static_cast<const Rule::StringObjectProxy&>(v).GetText(); }

} // namespace

Values Evaluation::Integers(std::span<const std::int32_t> values)
{
    CheckData(values.data(), values.size(), "the span of integers");
    return MakeValues<Rule::IntegerObjectProxy>(*this, values.size(), [&](std::size_t i) { return values[i]; });
}

Values Evaluation::Doubles(std::span<const double> values)
{
    CheckData(values.data(), values.size(), "the span of doubles");
    return MakeValues<Rule::DoubleObjectProxy>(*this, values.size(), [&](std::size_t i) { return values[i]; });
}

Values Evaluation::Booleans(std::span<const bool> values)
{
    CheckData(values.data(), values.size(), "the span of booleans");
    return MakeValues<Rule::BooleanObjectProxy>(*this, values.size(), [&](std::size_t i) { return values[i]; });
}

Values Evaluation::Booleans(const std::vector<bool>& values)
{
    return MakeValues<Rule::BooleanObjectProxy>(*this, values.size(), [&](std::size_t i) { return bool(values[i]); });
}

Values Evaluation::Booleans(std::span<const std::uint64_t> words, std::size_t count)
{
    CheckData(words.data(), words.size(), "the span of bit words");
    if (words.size() <= (static_cast<std::size_t>(-1) >> 6) && count > words.size() * 64)
        throw BadRequest(std::to_string(count) + " booleans were asked of " + std::to_string(words.size()) +
                         " words of 64 bits");
    return MakeValues<Rule::BooleanObjectProxy>(*this, count,
                                                [&](std::size_t i) { return ((words[i >> 6] >> (i & 63)) & 1) != 0; });
}

Values Evaluation::Strings(std::span<const std::string_view> texts)
{
    CheckTexts(texts);
    return MakeValues<Rule::StringObjectProxy>(*this, texts.size(), [&](std::size_t i) { return texts[i]; });
}

Rule::CompositeObjectProxy* Evaluation::IntegerList(std::span<const std::int32_t> values)
{
    CheckData(values.data(), values.size(), "the span of integers");
    return MakeList<Rule::IntegerObjectProxy>(*this, values.size(), [&](std::size_t i) { return values[i]; });
}

Rule::CompositeObjectProxy* Evaluation::DoubleList(std::span<const double> values)
{
    CheckData(values.data(), values.size(), "the span of doubles");
    return MakeList<Rule::DoubleObjectProxy>(*this, values.size(), [&](std::size_t i) { return values[i]; });
}

Rule::CompositeObjectProxy* Evaluation::BooleanList(std::span<const bool> values)
{
    CheckData(values.data(), values.size(), "the span of booleans");
    return MakeList<Rule::BooleanObjectProxy>(*this, values.size(), [&](std::size_t i) { return values[i]; });
}

Rule::CompositeObjectProxy* Evaluation::StringList(std::span<const std::string_view> texts)
{
    CheckTexts(texts);
    return MakeList<Rule::StringObjectProxy>(*this, texts.size(), [&](std::size_t i) { return texts[i]; });
}

std::vector<std::int32_t> Evaluation::ReadIntegers(std::span<const ObjectProxy* const> values,
                                                   std::optional<std::int32_t> ifNull)
{
    return ReadEach<std::int32_t, std::vector<std::int32_t>>(
        *this, values, ifNull, "ReadIntegers", "an Integer", [](Kind k) { return k == Kind::Integer; },
        [](const ObjectProxy& v) { return static_cast<std::int32_t>(v.ReadInteger()); });
}

std::vector<double> Evaluation::ReadDoubles(std::span<const ObjectProxy* const> values, std::optional<double> ifNull)
{
    return ReadEach<double, std::vector<double>>(
        *this, values, ifNull, "ReadDoubles", "a Double or an Integer",
        [](Kind k) { return k == Kind::Double || k == Kind::Integer; },
        [](const ObjectProxy& v) { return v.ReadNumber(); });
}

std::vector<bool> Evaluation::ReadBooleans(std::span<const ObjectProxy* const> values, std::optional<bool> ifNull)
{
    return ReadEach<bool, std::vector<bool>>(
        *this, values, ifNull, "ReadBooleans", "a Boolean", [](Kind k) { return k == Kind::Boolean; },
        [](const ObjectProxy& v) { return v.ReadBoolean(); });
}

std::vector<std::string> Evaluation::ReadStrings(std::span<const ObjectProxy* const> values,
                                                 std::optional<std::string_view> ifNull)
{
    CheckData(ifNull ? ifNull->data() : "", ifNull ? ifNull->size() : 0, "the text for nulls");
    return ReadEach<std::string_view, std::vector<std::string>>(
        *this, values, ifNull, "ReadStrings", "a String", [](Kind k) { return k == Kind::String; },
        [](const ObjectProxy& v) { return TextOf(v); });
}

} // namespace Korvel::Runtime
