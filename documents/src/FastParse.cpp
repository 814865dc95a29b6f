// The quick way through a document: simdjson's parser (which picks the
// fastest code for the processor at run time), then one walk of its tape
// that builds the tree with the checks of the careful reader of
// Document.cpp. It only says yes or no: on any doubt (an error of the text,
// a value out of range, nesting too deep, a repeated key) the caller reads
// the text again the careful way, whose messages name what and where.
#include "FastParse.h"

#include "PackedValues.h"
#include "Reading.h"

#include "Korvel/Runtime/Runtime.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace ordwyn::detail {

namespace {

namespace dom = simdjson::dom;

// Where a value stands, for a document about to run: the literal values of
// ports are kept encoded (see PackedValues.h), everything else as a tree.
enum class Place { Other, Root, Ports, PortValue, Nodes, Node };

struct Walker {
    bool pack;
    TreeCharge& charge;
    std::size_t textSize;
    bool Walk(dom::element element, Json& out, std::size_t depth, Place place);
};

bool Unique(Members& members, std::unique_ptr<KeySet>& keys)
{
    const std::size_t last = members.size() - 1;
    if (!keys && last >= KeySet::kScanned) keys = std::make_unique<KeySet>(members, last);
    if (keys) return keys->Insert(last);
    for (std::size_t i = 0; i < last; ++i)
        if (members[i].first == members[last].first) return false;
    return true;
}

// An integer by its spelling (no fraction, no exponent) within 32 bits.
bool Integer32(dom::element element, std::int64_t& v)
{
    v = element.get_int64().value_unsafe();
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

enum class Packed { Done, HasObject, Bad };

// Appends the encoding of a list of plain values (no objects inside).
Packed Pack(dom::element element, PackedWriter& out, std::size_t depth)
{
    switch (element.type()) {
    case dom::element_type::ARRAY: {
        if (depth >= kMaxDepth) return Packed::Bad;
        dom::array array = element.get_array().value_unsafe();
        // The parser's count stops at 0xFFFFFF: a longer list is counted.
        std::size_t count = array.size();
        if (count >= 0xFFFFFF) {
            count = 0;
            for (auto it = array.begin(); it != array.end(); ++it) ++count;
        }
        out.List(count);
        for (dom::element item : array)
            if (Packed p = Pack(item, out, depth + 1); p != Packed::Done) return p;
        return Packed::Done;
    }
    case dom::element_type::OBJECT: return Packed::HasObject;
    case dom::element_type::INT64: {
        std::int64_t v;
        if (!Integer32(element, v)) return Packed::Bad;
        out.Integer(static_cast<std::int32_t>(v));
        return Packed::Done;
    }
    case dom::element_type::UINT64: return Packed::Bad;
    case dom::element_type::DOUBLE: out.Double(element.get_double().value_unsafe()); return Packed::Done;
    case dom::element_type::STRING: out.String(element.get_string().value_unsafe()); return Packed::Done;
    case dom::element_type::BOOL: out.Boolean(element.get_bool().value_unsafe()); return Packed::Done;
    case dom::element_type::NULL_VALUE: out.Null(); return Packed::Done;
    }
    return Packed::Bad;
}

Place Inside(Place place, std::string_view key)
{
    switch (place) {
    case Place::Root: return key == "inputs" ? Place::Ports : key == "nodes" ? Place::Nodes : Place::Other;
    case Place::Ports: return Place::PortValue;
    case Place::Nodes: return Place::Node;
    case Place::Node: return key == "inputs" ? Place::Ports : Place::Other;
    default: return Place::Other;
    }
}

bool Walker::Walk(dom::element element, Json& out, std::size_t depth, Place place)
{
    charge.Value();
    switch (element.type()) {
    case dom::element_type::ARRAY: {
        if (depth >= kMaxDepth) return false;
        if (pack && place == Place::PortValue) {
            // A list's values take at most 5 bytes for each slot of the
            // parser's tape (an integer takes 2 slots and 5 bytes, a list 2
            // and 1 + its count's) beside the bytes of its strings, which
            // are no more than the text's: room for a single pass, unless
            // the strings average more than 8 bytes a slot.
            const std::size_t slots = element.get_array().value_unsafe().number_of_slots();
            PackedWriter writer(5 * slots + std::min(textSize, 8 * slots) + 16);
            Packed p = Pack(element, writer, depth);
            if (p == Packed::Bad) return false;
            if (p == Packed::Done) {
                charge.Bytes(writer.Size());
                out = writer.Take();
                return true;
            }
        }
        charge.Container();
        dom::array array = element.get_array().value_unsafe();
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        items.reserve(array.size());
        for (dom::element item : array) {
            items.emplace_back();
            if (!Walk(item, items.back(), depth + 1, Place::Other)) return false;
        }
        return true;
    }
    case dom::element_type::OBJECT: {
        if (depth >= kMaxDepth) return false;
        charge.Container();
        dom::object object = element.get_object().value_unsafe();
        out = Json::object();
        Members& members = out.get_ref<Json::object_t&>();
        // Room for the members first: a member's pair, whose key is const,
        // is copied, not moved, when the vector grows, and a packed port
        // value with it. Bounded, as the room is taken before it is charged.
        members.reserve(std::min<std::size_t>(object.size(), 1024));
        std::unique_ptr<KeySet> keys;
        for (dom::key_value_pair field : object) {
            charge.Key(field.key.size());
            members.emplace_back(std::string(field.key), nullptr);
            if (!Unique(members, keys)) return false;
            if (!Walk(field.value, members.back().second, depth + 1, Inside(place, field.key))) return false;
        }
        return true;
    }
    case dom::element_type::INT64: {
        std::int64_t v;
        if (!Integer32(element, v)) return false;
        out = v;
        return true;
    }
    case dom::element_type::UINT64: return false; // beyond the signed 64-bit range, so beyond 32 bits too
    case dom::element_type::DOUBLE: out = element.get_double().value_unsafe(); return true;
    case dom::element_type::STRING: {
        std::string_view text = element.get_string().value_unsafe();
        charge.String(text.size());
        out = std::string(text);
        return true;
    }
    case dom::element_type::BOOL: out = element.get_bool().value_unsafe(); return true;
    case dom::element_type::NULL_VALUE: out = nullptr; return true;
    }
    return false;
}

// Texts the careful reader may judge otherwise: a NUL byte (which nlohmann
// takes for the end), and an escaped surrogate, paired or not.
bool Doubtful(std::string_view text)
{
    if (std::memchr(text.data(), '\0', text.size())) return true;
    // Only an escape "\\u" can be one: found with memmem, a text with many
    // other escapes costs no call per backslash. A "\\u" is an escape when
    // an even number of backslashes comes before its own.
    // In windows: a sanitizer's memmem checks the whole range it is given,
    // which would make a text of many escapes quadratic there.
    constexpr std::size_t kWindow = std::size_t(1) << 16;
    const char* p = text.data();
    const char* end = p + text.size();
    while (end - p >= 4) {
        const std::size_t span = std::min(static_cast<std::size_t>(end - p), kWindow);
        const char* at = static_cast<const char*>(memmem(p, span, "\\u", 2));
        if (!at) {
            // The next window starts at this one's last byte, which may be a backslash.
            if (span == static_cast<std::size_t>(end - p)) break;
            p += span - 1;
            continue;
        }
        std::size_t before = 0;
        for (const char* q = at; q > text.data() && q[-1] == '\\'; --q) ++before;
        if (before % 2 == 0 && end - at >= 4 && (at[2] == 'd' || at[2] == 'D') && std::strchr("89abcdefABCDEF", at[3]))
            return true;
        p = at + 2;
    }
    return false;
}

// A text from which the parser's large buffers are asked for huge pages.
constexpr std::size_t kAdvisedFrom = std::size_t(2) << 20;

} // namespace

std::optional<Json> FastParse(std::string_view text, std::size_t capacity, bool pack, Korvel::Runtime::Evaluation* budget)
{
    if (Doubtful(text)) return std::nullopt;
    std::optional<Json> out;
    TreeCharge working(budget), tree(budget);
    try {
        dom::parser parser;
        dom::element root;
        const bool padded = capacity >= text.size() + simdjson::SIMDJSON_PADDING;
        // Charged before the parser takes its room, which it fills before
        // the tree is walked: an estimate from above of what the parse may
        // touch, a slot of the tape (8 bytes), a place of a structural
        // character (4) and less than two bytes of unescaped strings for
        // each byte of the text, and a copy of an unpadded text. Past the
        // limit, the careful reader decides. What the parse took replaces
        // it below.
        working.Bytes(14 * text.size() + (padded ? 0 : text.size()) + 4096);
        working.Flush();
        if (text.size() >= kAdvisedFrom) {
            // Its room first, to ask for huge pages: the tape and the places
            // of the structural characters of a large text are filled over
            // megabytes, where 4 KiB pages fault thousands of times. Each has
            // room for at least one entry per byte of the text.
            if (parser.allocate(text.size()) || parser.doc.allocate(text.size())) return std::nullopt;
            if (parser.doc.tape)
                Korvel::Runtime::AdviseHugePages(parser.doc.tape.get(), text.size() * sizeof(std::uint64_t));
            if (parser.implementation && parser.implementation->structural_indexes)
                Korvel::Runtime::AdviseHugePages(parser.implementation->structural_indexes.get(),
                                                 text.size() * sizeof(std::uint32_t));
        }
        if (parser.parse(text.data(), text.size(), !padded).get(root)) return std::nullopt;
        // A scalar document is rare: the careful reader takes it.
        if (!root.is_object() && !root.is_array()) return std::nullopt;
        // The parser's own memory while the tree is built: its tape, the
        // places of the text's structural characters, the unescaped strings
        // (at most as long as the text), and a copy of an unpadded text.
        const std::uint64_t tapeEntries = (parser.doc.tape[0] & ((std::uint64_t(1) << 56) - 1)) + 1;
        working.RefundAll();
        working.Bytes(8 * tapeEntries + 4 * std::size_t(parser.implementation->n_structural_indexes) + text.size() +
                      (padded ? 0 : text.size()));
        working.Flush();
        out.emplace();
        Walker walker{pack, tree, text.size()};
        if (!walker.Walk(root, *out, 0, Place::Root)) out.reset();
        else tree.Flush();
    } catch (const Korvel::Memory::OutOfMemory&) {
        // The careful reader, which needs no parser beside its tree, decides.
        out.reset();
    } catch (...) {
        // The run's deadline, met while charging: nothing read stays charged.
        working.RefundAll();
        tree.RefundAll();
        throw;
    }
    working.RefundAll();
    if (!out) tree.RefundAll();
    return out;
}

} // namespace ordwyn::detail
