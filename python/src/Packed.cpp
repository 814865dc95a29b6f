/*
 * Turns packed bytes into the proxies of a run's ports, and a run's outcome back into bytes.
 * UnpackPorts reads names and counts and calls UnpackValue for each value; PackOutcome goes the
 * other way through PackValue. Fields must be written and read in exactly the same order, since
 * only values carry a tag and nothing marks a count or a text. Numbers are copied as they lie in
 * memory, so both ends must share byte order.
 */
#include "Packed.h"

#include "Korvel/Memory.h"

#include <stdexcept>

namespace ordwyn::python {

using Korvel::Rule::CompositeObjectProxy;
using Korvel::Rule::ObjectProxy;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Values;

void PackedReader::EndsEarly() { throw std::logic_error("packed values end early"); }

namespace {

ObjectProxy* UnpackValue(Evaluation& evaluation, PackedReader& in)
{
    switch (Tag tag = in.Next()) {
    case Tag::Integer: return evaluation.Integer(in.I32());
    case Tag::Double: return evaluation.Double(in.F64());
    case Tag::True: return evaluation.Boolean(true);
    case Tag::False: return evaluation.Boolean(false);
    case Tag::String: return evaluation.String(in.Text());
    case Tag::Null: return evaluation.Null(static_cast<ObjectProxy::Kind>(in.Byte()));
    case Tag::Invalid: {
        // Invalid is a prefix, not a value: the inner call reads the value that follows, and the
        // mark is then set on its proxy.
        ObjectProxy* value = UnpackValue(evaluation, in);
        value->MarkInvalid();
        return value;
    }
    case Tag::List: {
        // Depth is bounded by the packer, so recursion is too.
        std::uint32_t n = in.U32();
        Values items;
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) items.push_back(UnpackValue(evaluation, in));
        return evaluation.List(items);
    }
    // PackValue can write Object for a result, but no proxy can be made from it here, so it is
    // refused like an unknown tag.
    case Tag::Object:
    default: throw std::logic_error("unexpected packed tag " + std::to_string(static_cast<int>(tag)));
    }
}

void PackValue(PackedWriter& out, const ObjectProxy* value, std::size_t limit)
{
    using K = ObjectProxy::Kind;
    // Explicit stack: results may nest deeper than their inputs.
    struct Frame {
        const Korvel::Rule::ProxyList* items;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto scalar = [&](const ObjectProxy* v) {
        if (!v || v->isNull) {
            out.Put(Tag::Null);
            out.Byte(static_cast<std::uint8_t>(v ? v->GetKind() : K::Object));
            return;
        }
        if (!v->IsMarkedValid()) out.Put(Tag::Invalid);
        switch (v->GetKind()) {
        case K::Integer:
            out.Put(Tag::Integer);
            out.I32(v->ReadInteger());
            break;
        case K::Double:
            out.Put(Tag::Double);
            out.F64(v->ReadNumber());
            break;
        case K::Boolean: out.Put(v->ReadBoolean() ? Tag::True : Tag::False); break;
        case K::String:
            out.Put(Tag::String);
            out.Text(static_cast<const Korvel::Rule::StringObjectProxy*>(v)->GetText());
            break;
        case K::List: {
            const auto& items = static_cast<const CompositeObjectProxy*>(v)->Items();
            out.Put(Tag::List);
            out.U32(static_cast<std::uint32_t>(items.size()));
            // Only the frame is pushed here; the loop below writes the items next, before the rest
            // of the enclosing list. [1, [2], 3] becomes List 3, Integer 1, List 1, Integer 2,
            // Integer 3.
            stack.push_back({&items, 0});
            break;
        }
        case K::Object: out.Put(Tag::Object); break;
        }
        // Size() covers the whole buffer, including ports packed earlier. The message rounds up to
        // whole MiB: a limit of 1,500,000 bytes is reported as 2 MiB.
        if (out.Size() > limit)
            throw Korvel::Memory::OutOfMemory("out of memory: the result needs more than the evaluation's limit of " +
                                              std::to_string((limit + (1u << 20) - 1) >> 20) + " MiB");
    };
    scalar(value);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.items->size()) {
            stack.pop_back();
            continue;
        }
        // The index must advance before the call: scalar may push a frame and reallocate the
        // stack, which leaves top dangling.
        scalar((*top.items)[top.next++]);
    }
}

} // namespace

std::vector<Korvel::Runtime::Port> UnpackPorts(Evaluation& evaluation, std::string_view packed)
{
    PackedReader in(packed);
    std::vector<Korvel::Runtime::Port> ports(in.U32());
    for (auto& port : ports) {
        port.name = Korvel::UString(std::string(in.Text()));
        std::uint32_t n = in.U32();
        port.values.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) port.values.push_back(UnpackValue(evaluation, in));
    }
    return ports;
}

void PackOutcome(std::string& buffer, const Korvel::Runtime::Outcome& outcome, std::size_t limit)
{
    PackedWriter out(buffer);
    out.U32(static_cast<std::uint32_t>(outcome.outputs.size()));
    for (const auto& port : outcome.outputs) {
        out.Text(port.name.str());
        out.U32(static_cast<std::uint32_t>(port.values.size()));
        // Five bytes is a tag plus an int32, so 1000 integers reserve 5000 more bytes, and never
        // beyond the limit.
        buffer.reserve(std::min(limit, buffer.size() + 5 * port.values.size()));
        for (const ObjectProxy* v : port.values) PackValue(out, v, limit);
    }
    out.U32(static_cast<std::uint32_t>(outcome.messages.size()));
    for (const auto& m : outcome.messages) {
        out.Byte(m.severity == Korvel::Runtime::Message::Severity::Error);
        out.Byte(m.port.has_value());
        // The text is written even without a port, as a reader expects it there; the flag before
        // it tells the two cases apart.
        out.Text(m.port ? m.port->str() : std::string());
        out.Text(m.text.str());
    }
}

} // namespace ordwyn::python
