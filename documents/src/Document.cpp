#include "Korvel/Documents/Document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ordwyn {

using Korvel::Rule::ObjectProxy;
using Korvel::Runtime::Evaluation;

namespace {

// Builds the document tree, checking as it goes what the tree would lose:
// the depth, the spelling of numbers, repeated keys.
class Builder {
public:
    Json root;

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
            Fail("integer " + lexeme + " is outside the signed 32-bit range");
        return Add(Json(v));
    }
    bool string(std::string& v) { return Add(Json(std::move(v))); }
    bool binary(Json::binary_t&) { Fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& k)
    {
        Frame& top = stack_.back();
        if (top.value->contains(k)) Fail("the key \"" + k + "\" is given twice");
        top.key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e)
    {
        std::string what = e.what();
        // nlohmann's text starts with "[json.exception...] "; keep what follows.
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        throw BadDocument("malformed JSON at byte " + std::to_string(position) + ": " + what);
    }

private:
    struct Frame {
        Json* value;
        std::string key;
    };
    std::vector<Frame> stack_;

    std::string Path() const
    {
        std::string path;
        for (const Frame& f : stack_) {
            if (f.value->is_object()) path += (path.empty() ? "" : ".") + f.key;
            else path += "[" + std::to_string(f.value->size()) + "]";
        }
        return path.empty() ? "the document" : path;
    }
    [[noreturn]] void Fail(const std::string& what) const { throw BadDocument(Path() + ": " + what); }

    Json* Place(Json&& v)
    {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& top = stack_.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(v));
            return &top.value->back();
        }
        return &((*top.value)[top.key] = std::move(v));
    }
    bool Add(Json&& v)
    {
        Place(std::move(v));
        return true;
    }
    bool Open(Json&& container)
    {
        if (stack_.size() >= kMaxDepth) Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        Json* placed = Place(std::move(container));
        stack_.push_back({placed, {}});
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
    throw BadDocument(where + ": unknown null type \"" + name +
                      "\" (use Integer, Double, Boolean, String, List or Object)");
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

ObjectProxy* ValueAt(Evaluation& evaluation, const Json& value, const Path& path)
{
    switch (value.type()) {
    case Json::value_t::null: return evaluation.Null(ObjectProxy::Kind::Object);
    case Json::value_t::boolean: return evaluation.Boolean(value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return evaluation.Integer(static_cast<std::int32_t>(value.get<std::int64_t>()));
    case Json::value_t::number_float: return evaluation.Double(value.get<double>());
    case Json::value_t::string: return evaluation.String(value.get_ref<const std::string&>());
    case Json::value_t::array: {
        Korvel::Runtime::Values items;
        items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) items.push_back(ValueAt(evaluation, value[i], Path{&path, nullptr, i}));
        return evaluation.List(items);
    }
    case Json::value_t::object: {
        if (value.size() == 1 && value.contains("null")) {
            const Json& type = value["null"];
            if (!type.is_string()) throw BadDocument(path.Text() + ": \"null\" takes a type name");
            return evaluation.Null(KindNamed(type.get<std::string>(), path.Text()));
        }
        if (value.size() == 1 && value.contains("invalid")) {
            ObjectProxy* inner = ValueAt(evaluation, value["invalid"], Path{&path, ".invalid", 0});
            inner->MarkInvalid();
            return inner;
        }
        throw BadDocument(path.Text() + ": an object value must be {\"null\": TYPE} or {\"invalid\": VALUE}");
    }
    default: throw BadDocument(path.Text() + ": unsupported value");
    }
}

} // namespace

Json Parse(std::string_view text)
{
    Builder builder;
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    return std::move(builder.root);
}

ObjectProxy* ToValue(Evaluation& evaluation, const Json& value, const std::string& where)
{
    return ValueAt(evaluation, value, Path{nullptr, where.c_str(), 0});
}

Korvel::Runtime::Values ToPortValues(Evaluation& evaluation, const Json& value, const std::string& where)
{
    const Path port{nullptr, where.c_str(), 0};
    Korvel::Runtime::Values values;
    if (!value.is_array()) {
        values.push_back(ValueAt(evaluation, value, port));
        return values;
    }
    values.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) values.push_back(ValueAt(evaluation, value[i], Path{&port, nullptr, i}));
    return values;
}

NodeRequest ReadNodeRequest(Evaluation& evaluation, const Json& document)
{
    if (!document.is_object()) throw BadDocument("the document must be a JSON object");
    for (const auto& [key, _] : document.items())
        if (key != "node" && key != "inputs") throw BadDocument("unknown key \"" + key + "\" in the document");
    if (!document.contains("node") || !document["node"].is_string())
        throw BadDocument("the document needs \"node\": the name of a node, such as \"CullN\"");
    NodeRequest request;
    request.node = document["node"].get<std::string>();
    if (document.contains("inputs")) {
        const Json& inputs = document["inputs"];
        if (!inputs.is_object()) throw BadDocument("\"inputs\" must be an object from port name to values");
        for (const auto& [port, values] : inputs.items())
            request.inputs.push_back({Korvel::UString(port), ToPortValues(evaluation, values, "inputs." + port)});
    }
    return request;
}

namespace {
thread_local std::size_t printLimit = static_cast<std::size_t>(-1);
}

PrintLimit::PrintLimit(std::size_t bytes) : saved_(printLimit) { printLimit = bytes; }
PrintLimit::~PrintLimit() { printLimit = saved_; }

void PrintLimit::Check(std::string& text)
{
    if (text.size() > printLimit)
        throw Korvel::Memory::OutOfMemory("out of memory: the result needs more than the evaluation's limit of " +
                                          std::to_string((printLimit + (1u << 20) - 1) >> 20) + " MiB to print");
    // Grow ahead of the string's own doubling, which could take twice the limit.
    constexpr std::size_t room = std::size_t(1) << 16;
    if (printLimit != static_cast<std::size_t>(-1) && text.capacity() - text.size() < room) {
        std::size_t want = std::min(std::max(text.capacity() * 2, std::size_t(1) << 20), printLimit + room);
        if (want > text.capacity()) text.reserve(want);
    }
}

void WriteString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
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

void WriteValue(std::string& out, const ObjectProxy* value)
{
    // Explicit stack: the depth of a value is bounded only by memory.
    struct Frame {
        const Korvel::Rule::ProxyList* items;
        std::size_t next;
        bool invalid;
    };
    std::vector<Frame> stack;
    auto open = [&](const ObjectProxy* v) {
        if (!v || v->isNull) {
            out += "null";
            return;
        }
        bool invalid = !v->IsMarkedValid();
        if (invalid) out += "{\"invalid\":";
        if (v->GetKind() == ObjectProxy::Kind::List) {
            out += '[';
            stack.push_back({&static_cast<const Korvel::Rule::CompositeObjectProxy*>(v)->Items(), 0, invalid});
            return;
        }
        WriteScalar(out, v);
        if (invalid) out += '}';
    };
    open(value);
    PrintLimit::Check(out);
    while (!stack.empty()) {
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
        PrintLimit::Check(out);
    }
}

void WriteOutcome(std::string& out, const Korvel::Runtime::Outcome& outcome)
{
    out += "{\"outputs\":[";
    for (std::size_t i = 0; i < outcome.outputs.size(); ++i) {
        if (i) out += ',';
        out += "{\"port\":";
        WriteString(out, outcome.outputs[i].name.str());
        out += ",\"values\":[";
        const auto& values = outcome.outputs[i].values;
        for (std::size_t j = 0; j < values.size(); ++j) {
            if (j) out += ',';
            WriteValue(out, values[j]);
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
