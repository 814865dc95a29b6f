#pragma once
// One fuzz input evaluated the way `ordwyn run` evaluates a document, with a
// small memory limit. Shared by the fuzz target and the regression test, so
// that a crash input replays exactly as it was found.
//
// An input that starts with '{' is a document as the command reads it; one
// that starts with "\x00P" gives the rest as the bytes of a binary value
// that claims to be the reader's packing of a port's values (as a tree read
// from MessagePack may), on a node's list port.
// Any other input is a compact description from which a valid document is
// built (see Describe): mutated JSON is mostly refused by the reader, while
// every description reaches a node with well-formed, odd values.
#include "Korvel/Documents/Document.h"
#include "Korvel/Documents/Graph.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace ordwyn::fuzz {

// Small, so that the sizes a document can name (2,147,483,647 items) run
// out within a millisecond; every example fits.
inline constexpr std::size_t kMemoryLimit = std::size_t(1) << 20;

namespace detail {

// Reads the description byte by byte; past its end every byte is 0.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    std::uint8_t Next() { return next_ < data_.size() ? static_cast<std::uint8_t>(data_[next_++]) : 0; }
    std::int32_t Int()
    {
        static constexpr std::int32_t kTable[] = {0, 1, -1, 2, 3, 7, 100, std::numeric_limits<std::int32_t>::max(),
                                                  std::numeric_limits<std::int32_t>::min(), 1000000};
        std::uint8_t choice = Next();
        if (choice < 200) return kTable[choice % std::size(kTable)];
        std::uint32_t raw = 0;
        for (int i = 0; i < 4; ++i) raw = raw << 8 | Next();
        std::int32_t value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }

private:
    std::string_view data_;
    std::size_t next_ = 0;
};

// A value: integers (mostly edge ones), booleans, strings, doubles, nulls
// of each type, invalid values and lists, nested at most `depth` deep.
inline Json Value(Bytes& in, int depth)
{
    static const char* kNulls[] = {"Integer", "Boolean", "String", "Double", "List", "Object"};
    std::uint8_t tag = in.Next();
    switch (tag % 12) {
    case 0:
    case 1:
    case 2: return in.Int();
    case 3: return (in.Next() & 1) != 0;
    case 4: return std::string(1, static_cast<char>('a' + in.Next() % 4));
    case 5: return in.Next() % 2 ? 1.5 : -0.0;
    case 6: return nullptr;
    case 7: return Json{{"null", kNulls[in.Next() % std::size(kNulls)]}};
    case 8: return Json{{"invalid", in.Int()}};
    default: {
        Json list = Json::array();
        if (depth == 0) return list;
        for (std::size_t n = in.Next() % 9; n > 0; --n) list.push_back(Value(in, depth - 1));
        return list;
    }
    }
}

// The inputs of one node of template `t`: each template port and one added
// port per family, connected or not, with one value or a list of them, or
// (`from` not empty) wired from an output of node `from` of template `f`.
inline Json Inputs(Bytes& in, const Korvel::Rule::NodeTemplate& t, const std::string& from,
                   const Korvel::Rule::NodeTemplate* f)
{
    std::vector<std::string> ports;
    for (const auto& port : t.GetInputs()) ports.push_back(port->GetName().str());
    for (const auto& family : t.GetFamilies()) ports.push_back(family.str().empty() ? "Added" : family.str() + "b");
    Json inputs = Json::object();
    for (const std::string& port : ports) {
        std::uint8_t how = in.Next() % 8;
        if (how == 0) continue; // unconnected
        if (how == 1 && f && !f->GetOutputs().empty()) {
            const auto& outputs = f->GetOutputs();
            inputs[port] = Json{{"from", from + "." + outputs[in.Next() % outputs.size()]->GetName().str()}};
        } else if (how <= 3) {
            inputs[port] = Value(in, 6); // one value, or a list whose items are the port's values
        } else {
            Json values = Json::array();
            for (std::size_t n = in.Next() % 9; n > 0; --n) values.push_back(Value(in, 6));
            inputs[port] = values;
        }
    }
    return inputs;
}

} // namespace detail

// The document a compact description stands for: one node, or two with the
// second wired to the first.
inline Json Describe(std::string_view description)
{
    detail::Bytes in(description);
    const auto& templates = Korvel::Runtime::Templates();
    const auto& first = *templates[in.Next() % templates.size()];
    std::uint8_t second = in.Next();
    if (second < 160) return Json{{"node", first.GetName().str()}, {"inputs", detail::Inputs(in, first, "", nullptr)}};
    const auto& next = *templates[second % templates.size()];
    Json nodes = Json::object();
    nodes["a"] = {{"node", first.GetName().str()}, {"inputs", detail::Inputs(in, first, "", nullptr)}};
    nodes["b"] = {{"node", next.GetName().str()}, {"inputs", detail::Inputs(in, next, "a", &first)}};
    return Json{{"nodes", nodes}};
}

// Returns what the command would print, or the refusal or host error it
// would report. Those are the outcomes a document may have; any other
// exception escapes, and the fuzzer counts it as a crash.
// The quick reader must agree with the careful one on every text: the same
// tree, or the same message. A disagreement aborts, as a crash would.
inline void CheckReaders(std::string_view text)
{
    auto reading = [](auto parse) {
        try {
            return "tree " + parse().dump();
        } catch (const BadDocument& e) {
            return std::string("error ") + e.what();
        }
    };
    if (reading([&] { return Parse(text); }) != reading([&] { return CarefulParse(text); })) std::abort();
}

inline std::string EvaluateDocument(std::string_view input)
{
    std::string out;
    try {
        Json document;
        if (input.starts_with(std::string_view("\0P", 2))) {
            const std::string_view bytes = input.substr(2);
            document = Json{{"node", "ReverseList"}, {"inputs", {{"List", Json::binary({bytes.begin(), bytes.end()}, 0x6f)}}}};
        } else if (!input.empty() && input.front() == '{') {
            CheckReaders(input);
            // As the command reads it: with room to read in place, ports packed.
            std::string text(input);
            text.reserve(text.size() + kParsePadding);
            document = ParseForRun(text, text.capacity());
        } else {
            document = Describe(input);
        }
        Graph graph = ReadGraph(document);
        Korvel::Runtime::Evaluation evaluation(kMemoryLimit);
        std::vector<NodeResult> results = RunGraph(evaluation, graph);
        if (graph.single) WriteOutcome(out, results.front().outcome);
        else WriteGraphResults(out, results);
    } catch (const BadDocument& e) {
        out = std::string("bad document: ") + e.what();
    } catch (const Korvel::Runtime::BadRequest& e) {
        out = std::string("bad request: ") + e.what();
    } catch (const Korvel::Memory::OutOfMemory& e) {
        out = e.what();
    } catch (const Korvel::AssertionFailed& e) {
        out = std::string("assertion: ") + e.what();
    }
    return out;
}

} // namespace ordwyn::fuzz
