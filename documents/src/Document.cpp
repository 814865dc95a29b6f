#include "Korvel/Documents/Document.h"
#include "Korvel/Documents/Text.h"

#include "Korvel/System.h"

#include "FastParse.h"
#include "PackedValues.h"
#include "Reading.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <unordered_set>
#include <vector>

namespace ordwyn {

using Korvel::Rule::ObjectProxy;
using Korvel::Runtime::Evaluation;

namespace {

using detail::KeySet;
using detail::Members;

// nlohmann's message quotes the token it stopped in ("last read: '...'"),
// which may be a whole long string: cut there, as Quote cuts.
std::string ShortenLastRead(const std::string& what)
{
    const std::string_view mark = "last read: '";
    std::size_t from = what.find(mark);
    std::size_t to = what.rfind("'; expected");
    if (to == std::string::npos && what.ends_with('\'')) to = what.size() - 1;
    if (from == std::string::npos || to == std::string::npos || to < from + mark.size()) return Cut(what, 4 * kQuotedBytes);
    from += mark.size();
    return what.substr(0, from) + Cut(std::string_view(what).substr(from, to - from)) + what.substr(to);
}

// Builds the document tree, checking as it goes what the tree would lose:
// the depth, the spelling of numbers, repeated keys. A key is added to its
// object when it is read, with a null value that its value replaces.
class Builder {
public:
    Json root;

    explicit Builder(Evaluation* budget) : charge_(budget) {}
    void Flush() { charge_.Flush(); }

    bool null() { return Add(Json(nullptr)); }
    bool boolean(bool v) { return Add(Json(v)); }
    bool number_integer(std::int64_t v)
    {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            Fail("integer " + std::to_string(v) + " is outside the signed 32-bit range");
        return Add(Json(v));
    }
    bool number_unsigned(std::uint64_t v)
    {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            Fail("integer " + std::to_string(v) + " is outside the signed 32-bit range");
        return Add(Json(static_cast<std::int64_t>(v)));
    }
    bool number_float(double v, const std::string& lexeme)
    {
        if (lexeme.find_first_of(".eE") == std::string::npos)
            Fail("integer " + Cut(lexeme) + " is outside the signed 32-bit range");
        return Add(Json(v));
    }
    bool string(std::string& v)
    {
        charge_.String(v.size());
        return Add(Json(std::move(v)));
    }
    bool binary(Json::binary_t&) { Fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& k)
    {
        charge_.Key(k.size());
        Frame& top = stack_.back();
        Members& members = MembersOf(top);
        members.emplace_back(std::move(k), nullptr);
        const std::size_t last = members.size() - 1;
        if (!top.keys && last >= KeySet::kScanned) top.keys = std::make_unique<KeySet>(members, last);
        bool repeated = false;
        if (top.keys) repeated = !top.keys->Insert(last);
        else
            for (std::size_t i = 0; i < last && !repeated; ++i) repeated = members[i].first == members[last].first;
        if (repeated) Fail("the key " + Quote(members[last].first) + " is given twice", false);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e)
    {
        std::string what = e.what();
        // nlohmann's text starts with "[json.exception...] "; keep what follows.
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        syntaxErrorAt_ = position;
        throw BadDocument("malformed JSON at byte " + std::to_string(position) + ": " + EscapeControls(ShortenLastRead(what)));
    }

    // Whether the error thrown was found before byte `offset` (from 0).
    bool FailedBefore(std::size_t offset) const { return syntaxErrorAt_ == 0 || syntaxErrorAt_ <= offset; }

private:
    detail::TreeCharge charge_;

    std::size_t syntaxErrorAt_ = 0; // the position of a syntax error, counted from 1
    struct Frame {
        Json* value;
        std::unique_ptr<KeySet> keys; // for a large object
    };
    std::vector<Frame> stack_;

    static Members& MembersOf(Frame& f) { return f.value->get_ref<Json::object_t&>(); }

    // Where the value being read stands; `member` false leaves out the key
    // being read of the innermost object.
    std::string Path(bool member = true) const
    {
        std::string path;
        for (std::size_t i = 0; i < stack_.size(); ++i) {
            const Json& v = *stack_[i].value;
            const bool innermost = i + 1 == stack_.size();
            if (v.is_object()) {
                if (innermost && !member) break;
                path = Member(path, v.get_ref<const Json::object_t&>().back().first);
            } else {
                // An outer array holds the value being read as its last
                // item; the innermost one is about to add it.
                path += "[" + std::to_string(innermost ? v.size() : v.size() - 1) + "]";
            }
        }
        return path.empty() ? "the document" : path;
    }
    [[noreturn]] void Fail(const std::string& what, bool member = true) const
    {
        throw BadDocument(Path(member) + ": " + what);
    }

    Json* Place(Json&& v)
    {
        charge_.Value();
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& top = stack_.back();
        if (top.value->is_array()) {
            auto& items = top.value->get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        Json& slot = MembersOf(top).back().second;
        slot = std::move(v);
        return &slot;
    }
    bool Add(Json&& v)
    {
        Place(std::move(v));
        return true;
    }
    bool Open(Json&& container)
    {
        if (stack_.size() >= kMaxDepth) Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        charge_.Container();
        Json* placed = Place(std::move(container));
        stack_.push_back({placed, nullptr});
        return true;
    }
    bool Close()
    {
        stack_.pop_back();
        return true;
    }
};

ObjectProxy::Kind KindNamed(const std::string& name, const std::string& where)
{
    using K = ObjectProxy::Kind;
    if (name == "Integer") return K::Integer;
    if (name == "Double") return K::Double;
    if (name == "Boolean") return K::Boolean;
    if (name == "String") return K::String;
    if (name == "List") return K::List;
    if (name == "Object") return K::Object;
    throw BadDocument(where + ": unknown null type " + Quote(name) +
                      " (use Integer, Double, Boolean, String, List or Object)");
}

// Where a value stands, spelled out only for an error: building the text for
// every item would cost more than reading the item.
struct Path {
    const Path* parent;
    const char* suffix; // a name part (the root's text, ".invalid") or null for an index
    std::size_t index;
    std::string Text() const
    {
        std::string text = parent ? parent->Text() : std::string();
        if (suffix) text += suffix;
        else text.append("[").append(std::to_string(index)).append("]");
        return text;
    }
};

// The value of the document at `path` as a proxy of `evaluation`; with no
// evaluation, only the checks, so that a whole graph is checked before any
// of its nodes runs.
ObjectProxy* ValueAt(Evaluation* evaluation, const Json& value, const Path& path)
{
    switch (value.type()) {
    case Json::value_t::null: return evaluation ? evaluation->Null(ObjectProxy::Kind::Object) : nullptr;
    case Json::value_t::boolean: return evaluation ? evaluation->Boolean(value.get<bool>()) : nullptr;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return evaluation ? evaluation->Integer(static_cast<std::int32_t>(value.get<std::int64_t>())) : nullptr;
    case Json::value_t::number_float: return evaluation ? evaluation->Double(value.get<double>()) : nullptr;
    case Json::value_t::string: return evaluation ? evaluation->String(value.get_ref<const std::string&>()) : nullptr;
    case Json::value_t::array: {
        Korvel::Runtime::Values items;
        if (evaluation) items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            ObjectProxy* item = ValueAt(evaluation, value[i], Path{&path, nullptr, i});
            if (evaluation) items.push_back(item);
        }
        return evaluation ? evaluation->List(items) : nullptr;
    }
    case Json::value_t::object: {
        if (value.size() == 1) {
            const auto& [key, inner] = *value.get_ref<const Json::object_t&>().begin();
            if (key == "null") {
                if (!inner.is_string()) throw BadDocument(path.Text() + ": \"null\" takes a type name");
                ObjectProxy::Kind kind = KindNamed(inner.get_ref<const std::string&>(), path.Text());
                return evaluation ? evaluation->Null(kind) : nullptr;
            }
            if (key == "invalid") {
                ObjectProxy* proxy = ValueAt(evaluation, inner, Path{&path, ".invalid", 0});
                if (proxy) proxy->MarkInvalid();
                return proxy;
            }
        }
        throw BadDocument(path.Text() + ": an object value must be {\"null\": TYPE} or {\"invalid\": VALUE}");
    }
    default: throw BadDocument(path.Text() + ": unsupported value");
    }
}

Korvel::Runtime::Values PortValuesAt(Evaluation* evaluation, const Json& value, const std::string& where)
{
    if (detail::IsPacked(value)) {
        if (evaluation) return detail::Unpack(*evaluation, value, where);
        detail::CheckPacked(value, where);
        return {};
    }
    const Path port{nullptr, where.c_str(), 0};
    Korvel::Runtime::Values values;
    if (!value.is_array()) {
        ObjectProxy* proxy = ValueAt(evaluation, value, port);
        if (evaluation) values.push_back(proxy);
        return values;
    }
    if (evaluation) values.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        ObjectProxy* proxy = ValueAt(evaluation, value[i], Path{&port, nullptr, i});
        if (evaluation) values.push_back(proxy);
    }
    return values;
}

} // namespace

namespace {
// The longest token of the text (a string between its quotes, or a run of
// a number's characters): nlohmann's reader holds the token it reads whole,
// in room that may double as it grows, while the tree takes its copy.
std::size_t LongestToken(std::string_view text)
{
    std::size_t longest = 0, run = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') {
                inString = false;
                longest = std::max(longest, run);
                run = 0;
                continue;
            }
            ++run;
        } else if (c == '"') {
            longest = std::max(longest, run);
            inString = true;
            run = 0;
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
            ++run;
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    return std::max(longest, run);
}

Json CarefulWithin(std::string_view text, Evaluation* budget)
{
    // The reader's own token, charged before it is read: a document's one
    // huge string must not be held twice over past the limit.
    std::size_t working = 0;
    if (budget) {
        working = 2 * LongestToken(text) + 64;
        budget->Charge(working);
    }
    struct Refund {
        Evaluation* budget;
        std::size_t bytes;
        ~Refund()
        {
            if (budget) budget->Refund(bytes);
        }
    } refund{budget, working};
    // nlohmann's reader takes a NUL byte outside a string for the end of
    // the text, so that what follows would go unread.
    const void* nul = std::memchr(text.data(), '\0', text.size());
    const std::size_t nulAt = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    auto refuseNul = [&] { throw BadDocument("malformed JSON at byte " + std::to_string(nulAt + 1) + ": unexpected NUL byte"); };
    Builder builder(budget);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const BadDocument&) {
        if (!nul || builder.FailedBefore(nulAt)) throw;
        refuseNul();
    }
    if (nul) refuseNul();
    builder.Flush();
    return std::move(builder.root);
}

Json ParseWithin(std::string_view text, std::size_t capacity, bool pack, Evaluation* budget)
{
    if (std::optional<Json> quick = detail::FastParse(text, capacity, pack, budget)) return std::move(*quick);
    return CarefulWithin(text, budget);
}
} // namespace

Json Parse(std::string_view text) { return ParseWithin(text, text.size(), false, nullptr); }
Json Parse(std::string_view text, Evaluation& budget) { return ParseWithin(text, text.size(), false, &budget); }
Json ParseForRun(std::string_view text, std::size_t capacity, Evaluation* budget)
{
    return ParseWithin(text, capacity, true, budget);
}
Json CarefulParse(std::string_view text) { return CarefulWithin(text, nullptr); }
Json CarefulParse(std::string_view text, Evaluation& budget) { return CarefulWithin(text, &budget); }

namespace detail {


namespace {
class Unpacker {
public:
    Unpacker(Evaluation& evaluation, const std::vector<std::uint8_t>& bytes) : evaluation_(evaluation), p_(bytes.data()) {}
    // The items of the list at the cursor.
    Korvel::Runtime::Values Items()
    {
        ++p_; // '['
        const std::uint64_t count = ReadPackedCount(p_);
        Korvel::Runtime::Values items;
        items.reserve(count);
        Korvel::Runtime::AdviseHugePages(items.data(), count * sizeof(ObjectProxy*));
        for (std::uint64_t i = 0; i < count; ++i) items.push_back(Value());
        return items;
    }

private:
    template <class T> T Read()
    {
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    ObjectProxy* Value()
    {
        switch (*p_) {
        case 'i': ++p_; return evaluation_.Integer(Read<std::int32_t>());
        case 'd': ++p_; return evaluation_.Double(Read<double>());
        case 's': {
            ++p_;
            const std::uint64_t length = ReadPackedCount(p_);
            std::string_view text(reinterpret_cast<const char*>(p_), length);
            p_ += length;
            return evaluation_.String(text);
        }
        case 't': ++p_; return evaluation_.Boolean(true);
        case 'f': ++p_; return evaluation_.Boolean(false);
        case 'n': ++p_; return evaluation_.Null(ObjectProxy::Kind::Object);
        default: {
            ++p_; // '['
            const std::uint64_t count = ReadPackedCount(p_);
            Korvel::Rule::CompositeObjectProxy* list = evaluation_.EmptyList(count);
            for (std::uint64_t i = 0; i < count; ++i) list->Append(Value());
            return list;
        }
        }
    }
    Evaluation& evaluation_;
    const std::uint8_t* p_;
};
} // namespace

namespace {
// The items of a list of up to this many bytes sit in the arena beside the
// list (as Arena::Place takes them); a longer list's are on the heap.
constexpr std::size_t kPlacedItemBytes = 4u << 10;

constexpr std::size_t InArena(std::size_t bytes) noexcept { return (bytes + 7) & ~std::size_t(7); }

// Reads a count at `p`, within `end`; false for one cut short or beyond 64 bits.
bool CheckedCount(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& n) noexcept
{
    n = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (p == end) return false;
        const std::uint8_t b = *p++;
        n |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Whether `bytes` is a packing as PackedWriter writes one for a port (a
// list, its items, nothing after it), every length and count within the
// bytes and lists no deeper than a document may nest; and the bytes of the
// proxies that Unpacker makes of it, as the arena places them, but for the
// port's own list, whose items are a vector of their own (a string's text
// beyond the proxy is on the heap). A binary value may come from anywhere
// (a tree read from MessagePack): nothing in it is taken on trust.
std::optional<std::size_t> CheckedProxyBytes(const std::vector<std::uint8_t>& bytes) noexcept
{
    using namespace Korvel::Rule;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    // Items still to come in each open list; the port's list first.
    std::vector<std::uint64_t> open;
    if (p == end || *p++ != '[') return std::nullopt;
    std::uint64_t count;
    if (!CheckedCount(p, end, count) || count > static_cast<std::uint64_t>(end - p)) return std::nullopt;
    open.push_back(count);
    std::size_t total = 0;
    while (!open.empty()) {
        if (open.back() == 0) {
            open.pop_back();
            continue;
        }
        --open.back();
        if (p == end) return std::nullopt;
        switch (*p++) {
        case 'i':
            if (end - p < static_cast<std::ptrdiff_t>(sizeof(std::int32_t))) return std::nullopt;
            p += sizeof(std::int32_t);
            total += InArena(sizeof(IntegerObjectProxy));
            break;
        case 'd':
            if (end - p < static_cast<std::ptrdiff_t>(sizeof(double))) return std::nullopt;
            p += sizeof(double);
            total += InArena(sizeof(DoubleObjectProxy));
            break;
        case 's': {
            std::uint64_t length;
            if (!CheckedCount(p, end, length) || length > static_cast<std::uint64_t>(end - p)) return std::nullopt;
            p += length;
            total += InArena(sizeof(StringObjectProxy));
            break;
        }
        case 't':
        case 'f': total += InArena(sizeof(BooleanObjectProxy)); break;
        case 'n': total += InArena(sizeof(TypedObjectProxy)); break;
        case '[': {
            // Each item takes a byte at least.
            if (!CheckedCount(p, end, count) || count > static_cast<std::uint64_t>(end - p)) return std::nullopt;
            if (open.size() >= kMaxDepth) return std::nullopt;
            total += InArena(sizeof(CompositeObjectProxy));
            if (count <= kPlacedItemBytes / sizeof(ObjectProxy*)) total += count * sizeof(ObjectProxy*);
            open.push_back(count);
            break;
        }
        default: return std::nullopt;
        }
    }
    if (p != end) return std::nullopt;
    return total;
}
} // namespace

Korvel::Runtime::Values Unpack(Evaluation& evaluation, const Json& packed, std::string_view where)
{
    // Counted first, so that the arena takes one block that the proxies
    // fill to its end (a scan of the encoding costs a fraction of making
    // them).
    const std::optional<std::size_t> bytes = CheckedProxyBytes(packed.get_binary());
    if (!bytes) throw BadDocument(std::string(where) + ": a binary value is not a port's values");
    evaluation.ExpectProxies(*bytes);
    return Unpacker(evaluation, packed.get_binary()).Items();
}

void CheckPacked(const Json& packed, std::string_view where)
{
    if (!CheckedProxyBytes(packed.get_binary())) throw BadDocument(std::string(where) + ": a binary value is not a port's values");
}

} // namespace detail

ObjectProxy* ToValue(Evaluation& evaluation, const Json& value, const std::string& where)
{
    return ValueAt(&evaluation, value, Path{nullptr, where.c_str(), 0});
}

Korvel::Runtime::Values ToPortValues(Evaluation& evaluation, const Json& value, const std::string& where)
{
    return PortValuesAt(&evaluation, value, where);
}

void CheckPortValues(const Json& value, const std::string& where) { PortValuesAt(nullptr, value, where); }

NodeRequest ReadNodeRequest(Evaluation& evaluation, const Json& document)
{
    if (!document.is_object()) throw BadDocument("the document must be a JSON object");
    for (const auto& [key, _] : document.items())
        if (key != "node" && key != "inputs") throw BadDocument("unknown key " + Quote(key) + " in the document");
    if (!document.contains("node") || !document["node"].is_string())
        throw BadDocument("the document needs \"node\": the name of a node, such as \"CullN\"");
    NodeRequest request;
    request.node = document["node"].get<std::string>();
    if (document.contains("inputs")) {
        const Json& inputs = document["inputs"];
        if (!inputs.is_object()) throw BadDocument("\"inputs\" must be an object from port name to values");
        for (const auto& [port, values] : inputs.items())
            request.inputs.push_back({Korvel::UString(port), ToPortValues(evaluation, values, Member("inputs", port))});
    }
    return request;
}

namespace {
thread_local std::size_t printLimit = static_cast<std::size_t>(-1);
thread_local std::size_t printNamed = 0;
// What PrintLimit::Check keeps free ahead of a text near the limit.
constexpr std::size_t kPrintRoom = PrintLimit::kRoom;
}

PrintLimit::PrintLimit(std::size_t bytes, std::size_t named) : saved_(printLimit), savedNamed_(printNamed)
{
    printLimit = bytes;
    printNamed = named ? named : bytes;
}
PrintLimit::~PrintLimit()
{
    printLimit = saved_;
    printNamed = savedNamed_;
}

void PrintLimit::Check(std::string& text)
{
    if (text.size() > printLimit)
        throw Korvel::Memory::OutOfMemory("out of memory: the result needs more than the evaluation's limit of " +
                                          std::to_string((printNamed + (1u << 20) - 1) >> 20) + " MiB to print");
    // Grow ahead of the string's own doubling where that doubling could take
    // it past the limit; short of that the string grows as it would anyway
    // (reserving ahead there would give every small result a large buffer).
    if (printLimit != static_cast<std::size_t>(-1) && text.capacity() - text.size() < kPrintRoom &&
        text.capacity() * 2 > printLimit) {
        std::size_t want = std::min(text.capacity() * 2, printLimit + kPrintRoom);
        if (want > text.capacity()) text.reserve(want);
    }
}

namespace {
// What each byte adds when a JSON string escapes it: 1 for a quote, a
// backslash and the controls with a short escape, 5 for the other controls
// (\u00XX, as AppendControlEscape writes them), 0 for the rest.
constexpr auto kEscapeExtra = [] {
    std::array<std::uint8_t, 256> extra{};
    for (int c = 0; c < 0x20; ++c) extra[c] = 5;
    for (char c : {'\n', '\t', '\r', '\b', '\f', '"', '\\'}) extra[static_cast<unsigned char>(c)] = 1;
    return extra;
}();

char ShortEscape(char c) noexcept
{
    switch (c) {
    case '\n': return 'n';
    case '\t': return 't';
    case '\r': return 'r';
    case '\b': return 'b';
    case '\f': return 'f';
    default: return c; // the quote and the backslash
    }
}
} // namespace

namespace {
// The place of the first byte at or after `from` that JSON escapes (below
// 0x20, a quote, a backslash); text.size() for none. Eight bytes at a
// time, as most texts have none or few: in each of the three tests the
// lowest byte flagged is always a true one (a borrow only starts there).
[[gnu::always_inline]] inline std::size_t NextEscape(std::string_view text, std::size_t from) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    auto zeroByte = [](std::uint64_t w) { return (w - ones) & ~w & high; };
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, sizeof w);
        const std::uint64_t flagged =
            ((w - 0x20 * ones) & ~w & high) | zeroByte(w ^ ('"' * ones)) | zeroByte(w ^ ('\\' * ones));
        if (flagged) return i + static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
    }
    for (; i < text.size(); ++i)
        if (kEscapeExtra[static_cast<unsigned char>(text[i])]) return i;
    return text.size();
}
} // namespace

void WriteString(std::string& out, std::string_view text)
{
    // Measured first, then written in place: one growth of the text and no
    // append per escape; the runs between escapes are copied whole.
    const std::size_t n = text.size();
    std::size_t extra = 0;
    for (std::size_t i = NextEscape(text, 0); i < n; i = NextEscape(text, i + 1))
        extra += kEscapeExtra[static_cast<unsigned char>(text[i])];
    const std::size_t at = out.size();
    out.resize(at + n + extra + 2);
    char* w = out.data() + at;
    *w++ = '"';
    static const char hex[] = "0123456789abcdef";
    std::size_t from = 0;
    for (std::size_t i = extra ? NextEscape(text, 0) : n; i < n; i = NextEscape(text, i + 1)) {
        std::memcpy(w, text.data() + from, i - from);
        w += i - from;
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (kEscapeExtra[u] == 1) {
            *w++ = '\\';
            *w++ = ShortEscape(c);
        } else {
            std::memcpy(w, "\\u00", 4);
            w[4] = hex[u >> 4];
            w[5] = hex[u & 15];
            w += 6;
        }
        from = i + 1;
    }
    if (n > from) std::memcpy(w, text.data() + from, n - from); // an empty view may have no data
    w[n - from] = '"';
}

namespace {
void WriteScalar(std::string& out, const ObjectProxy* value)
{
    using K = ObjectProxy::Kind;
    char buffer[64];
    switch (value->GetKind()) {
    case K::Integer: {
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value->ReadInteger()).ptr;
        out.append(buffer, end);
        return;
    }
    case K::Double: {
        double d = value->ReadNumber();
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        out += text;
        // Keep it a Double when read back.
        if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
        return;
    }
    case K::Boolean: out += value->ReadBoolean() ? "true" : "false"; return;
    case K::String: WriteString(out, static_cast<const Korvel::Rule::StringObjectProxy*>(value)->GetText()); return;
    default: out += "null"; return; // a non-null object has no JSON form
    }
}
} // namespace

const char* KindName(ObjectProxy::Kind kind)
{
    using K = ObjectProxy::Kind;
    switch (kind) {
    case K::Integer: return "Integer";
    case K::Double: return "Double";
    case K::Boolean: return "Boolean";
    case K::String: return "String";
    case K::List: return "List";
    default: return "Object";
    }
}

namespace {
// Explicit stack: the depth of a value is bounded only by memory.
struct Frame {
    const Korvel::Rule::ProxyList* items;
    std::size_t next;
    bool invalid;
};

// PrintLimit::Check for each value written, with the limit read once: it
// has nothing to do while the text is within the limit and has room.
class PrintCheck {
public:
    void operator()(std::string& text) const
    {
        if (text.size() > limit_ || text.capacity() - text.size() < kPrintRoom) PrintLimit::Check(text);
    }

private:
    std::size_t limit_ = printLimit;
};

// WriteValue with the stack of a caller that writes many values.
void WriteValueWith(std::string& out, const ObjectProxy* value, bool exact, std::vector<Frame>& stack)
{
    const PrintCheck check;
    stack.clear();
    auto open = [&](const ObjectProxy* v) {
        if (!v || (v->isNull && !exact)) {
            out += "null";
            return;
        }
        bool invalid = !v->IsMarkedValid();
        if (invalid) out += "{\"invalid\":";
        if (v->isNull) {
            // Only in exact form: the type of the null, and its mark.
            if (v->GetKind() == ObjectProxy::Kind::Object) out += "null";
            else out.append("{\"null\":\"").append(KindName(v->GetKind())).append("\"}");
            if (invalid) out += '}';
            return;
        }
        if (v->GetKind() == ObjectProxy::Kind::List) {
            out += '[';
            stack.push_back({&static_cast<const Korvel::Rule::CompositeObjectProxy*>(v)->Items(), 0, invalid});
            return;
        }
        WriteScalar(out, v);
        if (invalid) out += '}';
    };
    open(value);
    check(out);
    Korvel::System::Pacer pacer;
    while (!stack.empty()) {
        pacer.Step();
        Frame& top = stack.back();
        if (top.next == top.items->size()) {
            out += ']';
            if (top.invalid) out += '}';
            stack.pop_back();
            continue;
        }
        if (top.next > 0) out += ',';
        const ObjectProxy* item = (*top.items)[top.next++];
        open(item);
        check(out);
    }
}
} // namespace

void WriteValue(std::string& out, const ObjectProxy* value, bool exact)
{
    std::vector<Frame> stack;
    WriteValueWith(out, value, exact, stack);
}

void WriteOutcome(std::string& out, const Korvel::Runtime::Outcome& outcome, bool exact)
{
    out += "{\"outputs\":[";
    for (std::size_t i = 0; i < outcome.outputs.size(); ++i) {
        if (i) out += ',';
        out += "{\"port\":";
        WriteString(out, outcome.outputs[i].name.str());
        out += ",\"values\":[";
        const auto& values = outcome.outputs[i].values;
        std::vector<Frame> stack;
        for (std::size_t j = 0; j < values.size(); ++j) {
            if (j) out += ',';
            WriteValueWith(out, values[j], exact, stack);
        }
        out += "]}";
    }
    out += "],\"messages\":[";
    for (std::size_t i = 0; i < outcome.messages.size(); ++i) {
        const auto& m = outcome.messages[i];
        if (i) out += ',';
        out += "{\"severity\":";
        out += m.severity == Korvel::Runtime::Message::Severity::Error ? "\"error\"" : "\"warning\"";
        out += ",\"port\":";
        if (m.port) WriteString(out, m.port->str());
        else out += "null";
        out += ",\"text\":";
        WriteString(out, m.text.str());
        out += '}';
    }
    out += "]}";
}

} // namespace ordwyn
