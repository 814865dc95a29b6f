/*
 * Remembers for the values of a run the place where each was first seen, and prints for the places
 * in the results where their values came from. Inputs, Running and Ran feed See during the run,
 * and the first sighting wins, so they must be called in the order of the run. WriteTrace then
 * walks the finished results and looks each value up by its address, which means that the values
 * must live as long as the trace.
 */
#include "Korvel/Documents/Trace.h"
#include "Korvel/Documents/Document.h"

#include "Korvel/System.h"

#include <utility>

namespace ordwyn {

using Korvel::Rule::CompositeObjectProxy;
using Korvel::Rule::ObjectProxy;

namespace {
// Null for a missing value, a null value and anything but a list. The kind is checked first
// because the static_cast checks nothing.
const CompositeObjectProxy* AsList(const ObjectProxy* value)
{
    if (!value || value->isNull || value->GetKind() != ObjectProxy::Kind::List) return nullptr;
    return static_cast<const CompositeObjectProxy*>(value);
}

std::string Index(const std::string& place, std::size_t k) { return place + '[' + std::to_string(k) + ']'; }
} // namespace

Trace::Trace(Korvel::Runtime::Evaluation& evaluation, bool single) : evaluation_(evaluation), single_(single) {}

// Output `out` of node n1 is placed at "n1.out[0]" in a graph, and at "out[0]" in a document of a
// single node.
std::string Trace::Prefix(const std::string& id) const { return single_ ? std::string() : id + '.'; }

void Trace::See(const ObjectProxy* value, Origin::Kind kind, std::string place)
{
    // Each list is walked once, when first seen: a list held many times
    // (lists share items) costs the trace no more than once.
    std::vector<std::pair<const ObjectProxy*, std::string>> stack;
    stack.emplace_back(value, std::move(place));
    // The walk counts against the evaluation's deadline, as its nodes do.
    Korvel::Runtime::Evaluation::Active active(evaluation_);
    Korvel::System::Pacer pacer;
    while (!stack.empty()) {
        pacer.Step();
        auto [v, at] = std::move(stack.back());
        stack.pop_back();
        // A value already known keeps its earlier origin and its items are not walked again.
        if (!v || origins_.contains(v)) continue;
        // What the map keeps: its node, the key and the place's text.
        evaluation_.Charge(sizeof(std::pair<const ObjectProxy* const, Origin>) + 4 * sizeof(void*) + at.size());
        const Origin& origin = origins_.emplace(v, Origin{kind, std::move(at)}).first->second;
        // `at` has been moved into the map, so the items' places are built from origin.place. They
        // are pushed last to first, which makes item 0 the next one seen.
        if (const CompositeObjectProxy* list = AsList(v)) {
            const auto& items = list->Items();
            for (std::size_t k = items.size(); k-- > 0;) stack.emplace_back(items[k], Index(origin.place, k));
        }
    }
}

void Trace::Inputs(const InputValues& named)
{
    // The second value of input x gets the place "inputs.x[1]".
    for (const auto& [name, values] : named)
        for (std::size_t k = 0; k < values.size(); ++k) See(values[k], Origin::Kind::Input, Index("inputs." + name, k));
}

void Trace::Running(const GraphNode& node, const std::vector<Korvel::Runtime::Port>& ports)
{
    // The ports come in the node's inputs' order; a wired port's values
    // were seen where they came from.
    for (std::size_t p = 0; p < ports.size() && p < node.inputs.size(); ++p) {
        if (node.inputs[p].wired) continue;
        const std::string at = Prefix(node.id) + "inputs." + node.inputs[p].port;
        for (std::size_t k = 0; k < ports[p].values.size(); ++k) See(ports[p].values[k], Origin::Kind::Typed, Index(at, k));
    }
}

void Trace::Ran(const NodeResult& result)
{
    // A value that the node merely passes on is in the map already, so only values new to the run
    // are recorded as made here.
    for (const auto& output : result.outcome.outputs) {
        const std::string at = Prefix(result.id) + output.name.str();
        for (std::size_t k = 0; k < output.values.size(); ++k) See(output.values[k], Origin::Kind::Made, Index(at, k));
    }
}

const Origin* Trace::Find(const ObjectProxy* value) const
{
    auto found = origins_.find(value);
    return found == origins_.end() ? nullptr : &found->second;
}

// Writes one JSON object from place to origin. If node n returns input x's list as `out`, it holds
// "n.out[0]":"inputs.x[0]" and goes on with the items.
void WriteTrace(std::string& out, const Trace& trace, const std::vector<NodeResult>& results)
{
    out += '{';
    bool first = true;
    Korvel::System::Pacer pacer;
    std::vector<std::pair<const ObjectProxy*, std::string>> stack;
    for (const NodeResult& result : results)
        for (const auto& output : result.outcome.outputs) {
            const std::string at = trace.Prefix(result.id) + output.name.str();
            for (std::size_t k = output.values.size(); k-- > 0;) stack.emplace_back(output.values[k], Index(at, k));
            // Unlike See, this walk keeps no record of values visited: a shared list is written
            // under every place that holds it, since the places differ.
            while (!stack.empty()) {
                pacer.Step();
                auto [v, place] = std::move(stack.back());
                stack.pop_back();
                const Origin* origin = trace.Find(v);
                // Without an origin, as for a null pointer, neither the value nor its items are
                // written.
                if (!origin) continue;
                if (!first) out += ',';
                first = false;
                WriteString(out, place);
                out += ':';
                WriteString(out, origin->place);
                // Checked at each entry because shared lists can make the text far larger than the
                // values.
                PrintLimit::Check(out);
                if (const CompositeObjectProxy* list = AsList(v)) {
                    const auto& items = list->Items();
                    for (std::size_t k = items.size(); k-- > 0;) stack.emplace_back(items[k], Index(place, k));
                }
            }
        }
    out += '}';
}

} // namespace ordwyn
