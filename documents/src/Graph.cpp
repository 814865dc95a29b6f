/*
 * Turns a JSON document into a graph of nodes, runs the graph, and writes it as DOT or its results
 * as JSON or an indented tree. Reading checks names, ports and wires against the node templates,
 * then orders the nodes so that a node comes after those it takes values from. The run depends on
 * that order: it goes through the nodes once, and a wire copies values out of a result already
 * stored. A document of a single node becomes a graph of one node and takes the same path.
 * Templates are looked up again for a run or a drawing, since the graph keeps only their names.
 */
#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Text.h"

#include "Served.h"

#include "Korvel/System.h"

#include "Reading.h"

#include <algorithm>
#include <type_traits>
#include <map>
#include <set>

namespace ordwyn {

using Korvel::UString;

namespace {

using detail::TextMap;
using detail::TextSet;

// "ID.PORT", or {"input": NAME} for a graph input.
Wire ParseWire(const Json& text, const std::string& where)
{
    // A graph input's wire fills only the third field. Later code tells the two kinds of wire
    // apart by whether that field is empty, so an empty name has to be refused here. An object
    // with a further key falls through to the error below.
    if (text.is_object() && text.size() == 1 && text.contains("input")) {
        const Json& name = text["input"];
        if (!name.is_string() || name.get_ref<const std::string&>().empty())
            throw BadDocument(where + ": {\"input\": NAME} takes the name of a graph input");
        return {{}, {}, name.get<std::string>()};
    }
    if (!text.is_string()) throw BadDocument(where + ": a wire is \"ID.PORT\" or {\"input\": NAME}");
    const std::string& s = text.get_ref<const std::string&>();
    // Split at the first dot: a node id holds none, but a port's name may, so "a.b.c" is port
    // "b.c" of node "a". A dot at either end would leave the id or the port empty.
    auto dot = s.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == s.size())
        throw BadDocument(where + ": a wire is \"ID.PORT\", not " + Quote(s));
    return {s.substr(0, dot), s.substr(dot + 1), {}};
}

// Whether `ports` holds one named `name`. Reads the ports in place: the
// template's own lookups hand out shared pointers, whose counts every
// thread reading the same template would fight over.
bool HasPort(const Korvel::Rule::NodeTemplate::Ports& ports, std::string_view name)
{
    for (const auto& port : ports)
        if (port->GetName().str() == name) return true;
    return false;
}

// The views own nothing: the ports, and so the template, have to outlive them.
std::vector<std::string_view> PortNames(const Korvel::Rule::NodeTemplate::Ports& ports)
{
    std::vector<std::string_view> names;
    for (const auto& port : ports) names.push_back(port->GetName().str());
    return names;
}

// An object with neither key is no wire; it goes on to be checked as a literal value.
bool IsWire(const Json& value) { return value.is_object() && (value.contains("from") || value.contains("input")); }

// "ui" holds what an editor keeps (positions and the like): any object.
Json ReadUi(const Json& body, const std::string& where)
{
    // Null stands for an absent "ui", which keeps it apart from an empty object.
    if (!body.contains("ui")) return nullptr;
    const Json& ui = body["ui"];
    if (!ui.is_object()) throw BadDocument(where + ": \"ui\" must be an object");
    return ui;
}

// `take`: the values may be moved out of the document (which is not const then).
GraphNode ReadNode(const std::string& id, const Json& body, const std::string& where, bool take, detail::HeldTemplate& held)
{
    // A single-node document comes with an empty `where`: the paths in messages then start at
    // "inputs", and messages about the node as a whole speak of "the document". `held` hands the
    // template to the caller, which may still need its output ports to check wires.
    const std::string self = where.empty() ? "the document" : where;
    if (!body.is_object()) throw BadDocument(self + ": a node is {\"node\": NAME, \"inputs\": {...}}");
    // Unknown keys are refused, not skipped, so that a misspelled "inputs" cannot silently drop
    // the values under it.
    for (const auto& [key, _] : body.items())
        if (key != "node" && key != "inputs" && key != "ui")
            throw BadDocument(self + ": unknown key " + Quote(key) + DidYouMean(key, {"node", "inputs", "ui"}));
    // contains comes before each lookup, because operator[] on a const object must not be asked
    // for a key that is absent.
    if (!body.contains("node") || !body["node"].is_string()) throw BadDocument(self + ": \"node\" must name a node");
    GraphNode node{id, body["node"].get<std::string>(), {}, ReadUi(body, self)};
    // Looked up before the early return below, so that an unknown node is reported even when it
    // has no inputs.
    held = detail::TemplateOf(node.node, self);
    const Korvel::Rule::NodeTemplate* nodeTemplate = held.get();
    if (!body.contains("inputs")) return node;
    const Json& inputs = body["inputs"];
    if (!inputs.is_object()) throw BadDocument(Member(where, "inputs") + " must be an object from port name to values");
    Korvel::System::Pacer pacer;
    for (const auto& [port, value] : inputs.items()) {
        pacer.Step();
        std::string at = Member(Member(where, "inputs"), port);
        // A port the template does not list may still belong to one of its families, whose members
        // are known by their prefix.
        if (!HasPort(nodeTemplate->GetInputs(), port) && !nodeTemplate->IsFamilyPort(UString(port)))
            throw BadDocument(at + ": node " + Quote(node.node, '\'') + " has no input port " + Quote(port, '\'') +
                              DidYouMean(port, PortNames(nodeTemplate->GetInputs())));
        GraphInput input{port, false, {}, {}};
        // Tested before "from", so an object holding both keys lands in ParseWire, which takes
        // "input" only when it stands alone and throws otherwise.
        if (IsWire(value) && value.contains("input")) {
            input.wired = true;
            input.wires.push_back(ParseWire(value, at));
        } else if (IsWire(value)) {
            if (value.size() != 1) throw BadDocument(at + ": a wire object holds \"from\" only");
            input.wired = true;
            const Json& from = value["from"];
            // Several wires may feed one port, and their order here is the order in which their
            // values arrive. An empty list is accepted: the port counts as wired and gets no
            // values.
            if (from.is_array()) {
                input.wires.reserve(from.size());
                for (std::size_t i = 0; i < from.size(); ++i) {
                    pacer.Step();
                    input.wires.push_back(ParseWire(from[i], at + ".from[" + std::to_string(i) + "]"));
                }
            } else {
                input.wires.push_back(ParseWire(from, at + ".from"));
            }
        } else {
            // The check has to come before the move, which leaves the document's value emptied.
            // `take` is set only by the ReadGraph that receives an rvalue, so the object behind
            // the const reference is not const and the cast is defined. The keys are not moved, so
            // going through the items stays valid.
            CheckPortValues(value, at);
            input.literal = take ? std::move(const_cast<Json&>(value)) : value;
        }
        node.inputs.push_back(std::move(input));
    }
    return node;
}

// The names a graph declares, in document order, each with default values or with none when the
// caller has to supply them.
std::vector<NamedInput> ReadNamedInputs(const Json& document, bool take)
{
    std::vector<NamedInput> named;
    if (!document.contains("inputs")) return named;
    const Json& inputs = document["inputs"];
    if (!inputs.is_object())
        throw BadDocument("inputs: a graph's inputs are an object from input name to default values");
    Korvel::System::Pacer pacer;
    for (const auto& [name, value] : inputs.items()) {
        pacer.Step();
        // An empty name could not be wired: in a Wire, an empty `input` means a node's port.
        if (name.empty()) throw BadDocument("inputs: an input name must be non-empty");
        // The key "required" marks the whole object as a declaration and not as a default, so it
        // must be exactly {"required": true}; false or a second key is refused. The missing
        // default is what RunGraphOf later sees.
        if (value.is_object() && value.contains("required")) {
            if (value.size() != 1 || value["required"] != true)
                throw BadDocument(Member("inputs", name) + ": an input without a default is {\"required\": true}");
            named.push_back({name, std::nullopt});
        } else {
            CheckPortValues(value, Member("inputs", name));
            named.push_back({name, take ? std::move(const_cast<Json&>(value)) : value});
        }
    }
    return named;
}

std::vector<std::string_view> InputNames(const Graph& graph)
{
    std::vector<std::string_view> names;
    for (const NamedInput& input : graph.inputs) names.push_back(input.name);
    return names;
}

} // namespace

namespace detail {

// As with the ports, the views point into the templates, so the caller keeps the list alive while
// it uses them.
std::vector<std::string_view> TemplateNames(const std::vector<Korvel::Memory::SharedPtr<Korvel::Rule::NodeTemplate>>& templates)
{
    std::vector<std::string_view> names;
    for (const auto& t : templates) names.push_back(t->GetName().str());
    return names;
}

// Gives one suggestion at most: for the node when its name is unknown, otherwise for the first
// port that is neither an input of the template nor starts with a family's prefix. When all the
// names are known the result is empty.
std::string SuggestNamesOf(std::string_view node, const std::vector<std::string_view>& ports)
{
    const UString name{std::string(node)};
    HeldTemplate held;
    // The same order of lookup as in TemplateOf, so that both mean the same template when a name
    // is found in both places.
    held.host = Korvel::Runtime::FindHostTemplate(name);
    if (!held.host) held.declared = Korvel::Runtime::FindTemplate(name);
    if (!held.get()) return DidYouMean(node, TemplateNames(Korvel::Runtime::Templates()));
    const auto inputs = PortNames(held.get()->GetInputs());
    for (std::string_view port : ports) {
        if (std::find(inputs.begin(), inputs.end(), port) != inputs.end()) continue;
        bool family = false;
        for (const UString& prefix : held.get()->GetFamilies()) family = family || port.starts_with(prefix.str());
        if (!family) return DidYouMean(port, inputs);
    }
    return {};
}

// Host templates are tried first, then declared ones, and an unknown name throws BadDocument. The
// pointer from get() is to be used only while the returned holder lives, so callers keep the
// holder and not just the pointer.
HeldTemplate TemplateOf(const std::string& node, const std::string& where)
{
    const UString name(node);
    HeldTemplate held;
    // A plug-in's template is held while it is used; the host's own are there for good.
    held.host = Korvel::Runtime::FindHostTemplate(name);
    if (!held.host) held.declared = Korvel::Runtime::FindTemplate(name);
    if (!held.get()) {
        // Kept in a variable because the names passed to DidYouMean are views into these
        // templates.
        const auto templates = Korvel::Runtime::Templates();
        throw BadDocument((where.empty() ? std::string() : where + ": ") + "unknown node " + Quote(node, '\'') +
                          DidYouMean(node, TemplateNames(templates)));
    }
    return held;
}

} // namespace detail

std::string SuggestNames(std::string_view node, const std::vector<std::string_view>& ports)
{
    return detail::SuggestNamesOf(node, ports);
}

// Goes through the inputs in order and gives null when none has the name. The pointer leads into
// the vector, so it lasts only until the vector changes or the graph goes.
const NamedInput* Graph::FindInput(std::string_view name) const
{
    for (const NamedInput& input : inputs)
        if (input.name == name) return &input;
    return nullptr;
}

// Null for an unknown id; the pointer lasts as long as one from FindInput.
const GraphNode* Graph::FindNode(std::string_view id) const
{
    for (const GraphNode& node : nodes)
        if (node.id == id) return &node;
    return nullptr;
}

namespace {
// Reads in two passes: first all nodes, then all wires, since a wire may name a node that stands
// later in the document. Any error throws BadDocument, so no partly read graph gets out; with
// `take`, though, the document may already have lost some of its values.
Graph Read(const Json& document, bool take)
{
    if (!document.is_object()) throw BadDocument("the document must be a JSON object");
    Graph graph;
    std::vector<GraphNode> nodes;
    std::vector<detail::HeldTemplate> templates;
    // The presence of "nodes" alone decides the form, so a document with both "node" and "nodes"
    // is read as a graph and refused for the unknown key "node".
    if (!document.contains("nodes")) {
        // One node: the single-node document.
        for (const auto& [key, _] : document.items())
            if (key != "node" && key != "inputs" && key != "ui")
                throw BadDocument("unknown key " + Quote(key) + " in the document" + DidYouMean(key, {"node", "inputs", "ui", "nodes"}));
        if (!document.contains("node") || !document["node"].is_string())
            throw BadDocument("the document needs \"node\": the name of a node, such as \"CullN\"");
        detail::HeldTemplate held;
        // The node's type name serves as its id. The template may go at the end of this block, as
        // there are no wires whose output ports would need checking.
        nodes.push_back(ReadNode(document["node"].get<std::string>(), document, "", take, held));
        for (const GraphInput& input : nodes.back().inputs)
            if (input.wired)
                throw BadDocument(Member("inputs", input.port) + ": wires need a graph document (\"nodes\"), and so do graph inputs");
        // Moved up from the node, so that "ui" of the document is found in the graph's own field
        // in both forms.
        graph.ui = std::move(nodes.back().ui);
        nodes.back().ui = nullptr;
        graph.single = true;
        graph.nodes = std::move(nodes);
        return graph;
    }
    for (const auto& [key, _] : document.items())
        if (key != "nodes" && key != "inputs" && key != "ui")
            throw BadDocument("unknown key " + Quote(key) + " in the document" + DidYouMean(key, {"nodes", "inputs", "ui"}) +
                              " (a graph holds \"nodes\", \"inputs\" and \"ui\")");
    graph.ui = ReadUi(document, "the document");
    graph.inputs = ReadNamedInputs(document, take);
    const Json& body = document["nodes"];
    if (!body.is_object() || body.empty()) throw BadDocument("\"nodes\" must be an object from node id to node");
    // By the document's own keys, which stay in place while it is read.
    TextMap<std::size_t> index;
    index.reserve(body.size());
    for (const auto& [id, value] : body.items()) {
        // ParseWire splits at the first dot and refuses an empty id, so an id with a dot or
        // without characters could never be wired.
        if (id.empty() || id.find('.') != std::string::npos)
            throw BadDocument("nodes: the id " + Quote(id) + " must be non-empty and hold no '.'");
        // The place is taken before the push below, so it is that of the node about to be added.
        // `templates` grows in step with `nodes`, and one place serves both.
        index.emplace(std::string_view(id), nodes.size());
        templates.emplace_back();
        nodes.push_back(ReadNode(id, value, Member("nodes", id), take, templates.back()));
    }
    TextSet declared;
    declared.reserve(graph.inputs.size());
    for (const NamedInput& input : graph.inputs) declared.insert(input.name);

    // Check every wire, and count what each node waits for.
    std::vector<std::vector<std::size_t>> consumers(nodes.size());
    std::vector<std::size_t> waiting(nodes.size(), 0);
    Korvel::System::Pacer pacer;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        // A set, so that a producer counts once however many wires come from it. Both `consumers`
        // and `waiting` are filled from it and so agree: two wires from "a" give one entry in a's
        // consumers and a waiting count of 1, which the single decrement below brings to 0.
        std::set<std::size_t> producers;
        for (const GraphInput& input : nodes[n].inputs)
            for (const Wire& wire : input.wires) {
                pacer.Step();
                // Builds the path only when an error needs it, not for each wire.
                auto at = [&] { return Member(Member(Member("nodes", nodes[n].id), "inputs"), input.port); };
                if (!wire.input.empty()) {
                    if (!declared.contains(wire.input))
                        throw BadDocument(at() + ": the graph declares no input " + Quote(wire.input, '\'') +
                                          DidYouMean(wire.input, InputNames(graph)) + " (add it to \"inputs\")");
                    // A graph input has its values before the first node runs, so it puts no
                    // condition on the order.
                    continue;
                }
                auto it = index.find(std::string_view(wire.node));
                if (it == index.end()) {
                    std::vector<std::string_view> ids;
                    ids.reserve(nodes.size());
                    for (const GraphNode& node : nodes) ids.push_back(node.id);
                    throw BadDocument(at() + ": unknown node id " + Quote(wire.node, '\'') + DidYouMean(wire.node, ids));
                }
                const Korvel::Rule::NodeTemplate* producer = templates[it->second].get();
                // Unlike inputs, outputs are matched by the template's listed names alone.
                if (!HasPort(producer->GetOutputs(), wire.port))
                    throw BadDocument(at() + ": node " + Quote(wire.node, '\'') + " (" + Quote(nodes[it->second].node, '\'') +
                                      ") has no output port " + Quote(wire.port, '\'') +
                                      DidYouMean(wire.port, PortNames(producer->GetOutputs())));
                producers.insert(it->second);
            }
        for (std::size_t p : producers) consumers[p].push_back(n);
        waiting[n] = producers.size();
    }

    // Kahn's order, taking the earliest ready node of the document each time.
    std::set<std::size_t> ready;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        if (waiting[n] == 0) ready.insert(n);
    std::vector<bool> done(nodes.size(), false);
    while (!ready.empty()) {
        pacer.Step();
        std::size_t n = *ready.begin();
        ready.erase(ready.begin());
        done[n] = true;
        // Only finished nodes are moved out, so those not marked done still have their ids for the
        // message below.
        graph.nodes.push_back(std::move(nodes[n])); // done with it here
        for (std::size_t c : consumers[n])
            if (--waiting[c] == 0) ready.insert(c);
    }
    // Nodes left over never came down to zero: they are on a cycle, which may be one node wired to
    // itself, or they wait for a node that is.
    if (graph.nodes.size() != nodes.size()) {
        std::string cycle;
        // The list of names stops growing once it reaches the bound, so that a large cycle does
        // not make a huge message; the dots then show that it was cut.
        for (std::size_t n = 0; n < nodes.size() && cycle.size() < 4 * kQuotedBytes; ++n)
            if (!done[n]) cycle += (cycle.empty() ? "" : ", ") + Name(nodes[n].id);
        if (cycle.size() >= 4 * kQuotedBytes) cycle += ", ...";
        throw BadDocument("nodes: the wires form a cycle through " + cycle);
    }
    return graph;
}
} // namespace

// Copies the values it keeps; the overload below may empty the document instead.
Graph ReadGraph(const Json& document) { return Read(document, false); }
Graph ReadGraph(Json&& document) { return Read(document, true); }

// Warnings do not count. RunGraphOf uses this to decide whether a node is listed as an upstream
// error of the nodes after it.
bool HasError(const Korvel::Runtime::Outcome& outcome)
{
    for (const auto& m : outcome.messages)
        if (m.severity == Korvel::Runtime::Message::Severity::Error) return true;
    return false;
}

namespace {
// A graph of its own (G not const) lets each literal go once its values are
// made: a long list's encoding is not kept beside its proxies while the
// nodes run.
template <class G>
std::vector<NodeResult> RunGraphOf(Korvel::Runtime::Evaluation& evaluation, G& graph, const InputValues& inputs,
                                   RunObserver* observer)
{
    // Every value is read before the first node runs, so that a bad literal
    // or a missing input leaves nothing half-done; so is every template, as a
    // graph may outlive the plug-in it was read with.
    for (const GraphNode& node : graph.nodes)
        detail::TemplateOf(node.node, graph.single ? std::string() : Member("nodes", node.id));
    TextSet declared;
    declared.reserve(graph.inputs.size());
    for (const NamedInput& input : graph.inputs) declared.insert(input.name);
    // A value for an undeclared name is an error and not ignored, as it is likely a misspelling of
    // a declared one.
    for (const auto& [name, _] : inputs)
        if (!declared.contains(std::string_view(name)))
            throw BadDocument("the document declares no input " + Quote(name, '\'') + DidYouMean(name, InputNames(graph)));
    InputValues named;
    for (const NamedInput& input : graph.inputs) {
        // Given values win, and a default is converted only when nothing was given. An input with
        // neither stays out of `named`, which matters only if some wire asks for it: the check
        // below throws for that wire, while an unused one may stay without values.
        if (auto given = inputs.find(input.name); given != inputs.end()) named.emplace(input.name, given->second);
        else if (input.defaultValues) named.emplace(input.name, ToPortValues(evaluation, *input.defaultValues, Member("inputs", input.name)));
    }
    // One entry per node, holding the values of its unwired inputs only, in order. With inputs x
    // literal, y wired and z literal, z's values are at place 1, not 2, which is why the run below
    // keeps a counter of its own.
    std::vector<std::vector<Korvel::Runtime::Values>> literals(graph.nodes.size());
    for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
        auto& node = graph.nodes[n];
        for (auto& input : node.inputs) {
            if (input.wired) {
                for (const Wire& wire : input.wires)
                    if (!wire.input.empty() && !named.contains(wire.input))
                        throw BadDocument(Member("inputs", wire.input) + ": the graph input " + Quote(wire.input, '\'') +
                                          " has no default and was given no values");
                continue;
            }
            std::string where = Member(graph.single ? "inputs" : Member(Member("nodes", node.id), "inputs"), input.port);
            literals[n].push_back(ToPortValues(evaluation, input.literal, where));
            // A const graph keeps its literals and can be run again.
            if constexpr (!std::is_const_v<G>) input.literal = Json();
            evaluation.Charge(literals[n].back().capacity() * sizeof(Korvel::Rule::ObjectProxy*));
        }
    }

    // The observer is optional; it sees the graph's inputs, defaults filled in, before any node
    // runs.
    if (observer) observer->Inputs(named);
    std::vector<NodeResult> results;
    results.reserve(graph.nodes.size());
    // By node id (the graph's own strings, which stay in place while it runs).
    TextMap<std::size_t> resultOf;
    resultOf.reserve(graph.nodes.size());
    // Per result: whether it reported an error, and the places of the
    // results of its upstreamErrors, in order.
    std::vector<bool> failed;
    std::vector<std::vector<std::size_t>> upstreamOf;
    for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
        const GraphNode& node = graph.nodes[n];
        std::vector<Korvel::Runtime::Port> ports;
        std::size_t wired = 0; // bytes of the wires' copies
        std::vector<std::size_t> producers; // places of the results wired in
        std::size_t literal = 0;
        for (const GraphInput& input : node.inputs) {
            Korvel::Runtime::Port port{UString(input.port), {}};
            if (!input.wired) {
                port.values = std::move(literals[n][literal++]);
                ports.push_back(std::move(port));
                continue;
            }
            // An output a node added twice delivers both lists' values, in order.
            std::vector<const Korvel::Runtime::Values*> sources;
            for (const Wire& wire : input.wires) {
                if (!wire.input.empty()) {
                    sources.push_back(&named.find(wire.input)->second);
                    continue;
                }
                // The result is there without a check: Read has made sure that the id exists and
                // that the producer comes earlier. A graph put together in another way has to keep
                // to the same order.
                const std::size_t place = resultOf.find(std::string_view(wire.node))->second;
                producers.push_back(place);
                // An output that the node did not deliver matches nothing here, so the wire adds
                // no values and raises no error.
                for (const auto& output : results[place].outcome.outputs)
                    if (output.name.str() == wire.port) sources.push_back(&output.values);
            }
            // A wire's copy is the evaluation's memory while the node runs.
            std::size_t size = 0;
            // Summed first, so that the whole copy is charged before it is made and the vector is
            // given its room once. Sources of 3 and 4 values count as 7 pointers.
            for (const auto* values : sources) size += values->size();
            evaluation.Charge(size * sizeof(Korvel::Rule::ObjectProxy*));
            wired += size * sizeof(Korvel::Rule::ObjectProxy*);
            port.values.reserve(size);
            for (const auto* values : sources) port.values.insert(port.values.end(), values->begin(), values->end());
            ports.push_back(std::move(port));
        }
        // Each producer once, however many wires come from it; what the
        // list of upstream errors may take is charged before it is made: it
        // can grow with the square of a chain's length.
        std::sort(producers.begin(), producers.end());
        producers.erase(std::unique(producers.begin(), producers.end()), producers.end());
        std::vector<std::size_t> upstream;
        for (std::size_t place : producers) {
            // A producer's own list already holds the failures before it, so one step back is
            // enough. If a fails, b takes from a, and c takes from b, then b's list is a, and c's
            // is a, with b added if it failed too.
            const auto& before = upstreamOf[place];
            evaluation.Charge((before.size() + (failed[place] ? 1 : 0)) * sizeof(std::size_t));
            if (failed[place]) upstream.push_back(place);
            upstream.insert(upstream.end(), before.begin(), before.end());
        }
        // Its place is the present size, as the result is pushed at the end of this pass.
        resultOf.emplace(std::string_view(node.id), results.size());
        if (observer) observer->Running(node, ports);
        NodeResult result{node.id, RunServed(evaluation, UString(node.node), ports), {}};
        // The copies are dropped before their charge is given back, so that the count does not
        // fall below what is held.
        ports.clear();
        evaluation.Refund(wired);
        // In the order they ran: results are in run order, so by place.
        const std::size_t gathered = upstream.size();
        // Two producers may share a failure further up, so places can repeat: 0, 2, 0 becomes 0,
        // 2, and the charge for the third is given back. What stays charged is the list kept in
        // `upstreamOf`.
        std::sort(upstream.begin(), upstream.end());
        upstream.erase(std::unique(upstream.begin(), upstream.end()), upstream.end());
        upstream.shrink_to_fit();
        evaluation.Refund((gathered - upstream.size()) * sizeof(std::size_t));
        // The ids as the result holds them: counted as any part of the result.
        std::size_t idBytes = 0;
        // The string object, its characters and the terminating zero.
        for (std::size_t place : upstream) idBytes += sizeof(std::string) + results[place].id.size() + 1;
        evaluation.Charge(idBytes);
        result.upstreamErrors.reserve(upstream.size());
        for (std::size_t place : upstream) result.upstreamErrors.push_back(results[place].id);
        if (observer) observer->Ran(result);
        // Read before the result is moved into the list below.
        failed.push_back(HasError(result.outcome));
        upstreamOf.push_back(std::move(upstream));
        results.push_back(std::move(result));
    }
    return results;
}
} // namespace

// Here G is const Graph, so the literals stay as they are.
std::vector<NodeResult> RunGraph(Korvel::Runtime::Evaluation& evaluation, const Graph& graph, const InputValues& inputs,
                                 RunObserver* observer)
{
    return RunGraphOf(evaluation, graph, inputs, observer);
}

// The named parameter is an lvalue of type Graph, so G is not const and the literals are emptied
// on the way: the graph is used up by the run.
std::vector<NodeResult> RunGraph(Korvel::Runtime::Evaluation& evaluation, Graph&& graph, const InputValues& inputs,
                                 RunObserver* observer)
{
    return RunGraphOf(evaluation, graph, inputs, observer);
}

// Writes one object keyed by node id, in run order. A node without failures before it gets no
// "upstreamErrors" key.
void WriteGraphResults(std::string& out, const std::vector<NodeResult>& results, bool exact)
{
    out += "{\"nodes\":{";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i) out += ',';
        WriteString(out, results[i].id);
        out += ':';
        WriteOutcome(out, results[i].outcome, exact);
        const auto& upstream = results[i].upstreamErrors;
        if (upstream.empty()) continue;
        // This needs WriteOutcome to end with the object's brace and nothing after it: {...}
        // becomes {...,"upstreamErrors":["a"]}, with the brace written again after the list.
        out.pop_back(); // the outcome's closing brace: the list joins the object
        out += ",\"upstreamErrors\":[";
        for (std::size_t j = 0; j < upstream.size(); ++j) {
            if (j) out += ',';
            WriteString(out, upstream[j]);
            PrintLimit::Check(out);
        }
        out += "]}";
    }
    out += "}}";
}

namespace {
// Control characters first, as text: a DOT file is read by people too.
std::string DotEscape(const std::string& text)
{
    // Escapes what has a meaning in a record label, and the quote and backslash too, as
    // QuotedLabel adds nothing but the outer quotes: a|b becomes a\|b. A backslash that
    // EscapeControls writes is escaped in turn, so it shows as text.
    std::string out;
    for (char c : EscapeControls(text)) {
        if (std::string_view("{}|<>\"\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// For plain DOT strings, where only the quote and the backslash need escaping. A record label must
// not pass through here, or its own escapes would be doubled.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : EscapeControls(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The id of a port in a record label and in an edge alike: letters and
// digits as they are, every other byte as _XX (hex), so that neither
// syntax escapes anything and the two cannot differ.
std::string PortId(std::string_view side, std::string_view name)
{
    // Input "a.b" becomes in_a_2eb. The underscore is itself written as _5f, so two different
    // names never give the same id, and the side keeps an input apart from an output of the same
    // name.
    static const char hex[] = "0123456789abcdef";
    std::string id(side);
    id += '_';
    for (char c : name) {
        // Without the cast, a byte above 127 could be negative and index before the start of the
        // table.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) id += c;
        else id.append(1, '_').append(1, hex[u >> 4]).append(1, hex[u & 15]);
    }
    return id;
}

// A record label is already escaped for its own syntax.
std::string QuotedLabel(const std::string& label) { return "\"" + label + "\""; }
} // namespace

// Writes one record per node, with the inputs, the name and the outputs as its three parts, then
// an oval per graph input, then the edges. Throws BadDocument if a node's template is no longer
// known.
std::string ToDot(const Graph& graph)
{
    std::string dot = "digraph ordwyn {\n  rankdir=LR;\n  node [shape=record, fontname=\"Helvetica\"];\n";
    Korvel::System::Pacer pacer;
    for (const GraphNode& node : graph.nodes) {
        const detail::HeldTemplate held = detail::TemplateOf(node.node, Name(node.id));
        const Korvel::Rule::NodeTemplate* t = held.get();
        std::vector<std::string_view> inputs = PortNames(t->GetInputs());
        TextSet given;
        // Ports of a family are not in the template's list, so those the node uses are added after
        // it; otherwise their edges would have no field to end at. Ports given as literals are
        // remembered and marked with " =".
        for (const GraphInput& input : node.inputs) {
            if (!input.wired) given.insert(input.port);
            if (!HasPort(t->GetInputs(), input.port)) inputs.push_back(input.port);
        }
        // In a record label a brace turns the direction: with rankdir=LR the outer pair sets the
        // three parts side by side, and the inner pairs stack the ports in a column.
        std::string label = "{{";
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            pacer.Step();
            const std::string name(inputs[i]);
            label.append(i ? "|" : "").append("<").append(PortId("in", name)).append("> ");
            label.append(DotEscape(name)).append(given.contains(inputs[i]) ? " =" : "");
            PrintLimit::Check(label);
        }
        // The line break between id and type name is added after the escaping, as its backslash
        // has to reach DOT as it is.
        label += "}|" + DotEscape(node.id) + "\\n(" + DotEscape(node.node) + ")|{";
        const auto& outputs = t->GetOutputs();
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            label.append(i ? "|" : "").append("<").append(PortId("out", outputs[i]->GetName().str())).append("> ");
            label.append(DotEscape(outputs[i]->GetName().str()));
        }
        label += "}}";
        dot += "  " + Quoted(node.id) + " [label=" + QuotedLabel(label) + "];\n";
        PrintLimit::Check(dot);
    }
    // A graph input is an oval named "inputs.NAME": node ids hold no '.'.
    for (const NamedInput& input : graph.inputs) {
        pacer.Step();
        dot += "  " + Quoted("inputs." + input.name) + " [shape=ellipse, label=" + Quoted(input.name) + "];\n";
        PrintLimit::Check(dot);
    }
    for (const GraphNode& node : graph.nodes)
        for (const GraphInput& input : node.inputs)
            for (const Wire& wire : input.wires) {
                pacer.Step();
                // PortId is called with the same side and name as in the labels, so the edge meets
                // the right field. A graph input's oval has no fields and is named alone.
                std::string from = wire.input.empty() ? Quoted(wire.node) + ":\"" + PortId("out", wire.port) + "\""
                                                      : Quoted("inputs." + wire.input);
                dot += "  " + from + " -> " + Quoted(node.id) + ":\"" + PortId("in", input.port) + "\";\n";
                PrintLimit::Check(dot);
            }
    dot += "}\n";
    return dot;
}

namespace {
// A tree is a result: its names and strings are shown whole.
constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

// Walks nested lists with a stack of its own instead of recursion, so that deep nesting does not
// use up the call stack. Items come out in order, a list's line before those of its items.
void WriteTreeValues(std::string& out, const Korvel::Runtime::Values& values, const std::string& indent)
{
    // Just one of `items` and `top` is set: `top` for the output's own values at the bottom of the
    // stack, `items` for a list inside them. `path` leads to the list itself, such as [0][2], and
    // is empty at the bottom.
    struct Frame {
        const Korvel::Rule::ProxyList* items;
        const Korvel::Runtime::Values* top;
        std::size_t next;
        std::string path;
    };
    std::vector<Frame> stack{{nullptr, &values, 0, ""}};
    Korvel::System::Pacer pacer;
    while (!stack.empty()) {
        pacer.Step();
        Frame& f = stack.back();
        std::size_t size = f.items ? f.items->size() : f.top->size();
        if (f.next == size) {
            stack.pop_back();
            continue;
        }
        const Korvel::Rule::ObjectProxy* v = f.items ? (*f.items)[f.next] : (*f.top)[f.next];
        std::string path = f.path + "[" + std::to_string(f.next) + "]";
        // Advanced before the push below, which may move the frames and leave `f` dangling. When
        // the inner list is finished, this frame goes on with the item after it.
        ++f.next;
        // Two more spaces per open list: with a list of two values as the only value, the lines
        // start with [0], then [0][0] and [0][1] one step further in.
        std::string line = indent + std::string(2 * (stack.size() - 1), ' ') + path + "  ";
        std::string type = KindName(v->GetKind());
        if (v->isNull) type = "null " + type;
        if (!v->IsMarkedValid()) type = "invalid " + type;
        line += type;
        // A null list has no items to open and is written as a single line.
        bool list = v->GetKind() == Korvel::Rule::ObjectProxy::Kind::List && !v->isNull;
        if (list) {
            const auto& items = static_cast<const Korvel::Rule::CompositeObjectProxy*>(v)->Items();
            line += " (" + std::to_string(items.size()) + (items.size() == 1 ? " item)" : " items)");
            out += line + "\n";
            PrintLimit::Check(out);
            stack.push_back({&items, nullptr, 0, path});
        } else {
            // Nulls and objects show their type alone.
            const bool shown = !v->isNull && v->GetKind() != Korvel::Rule::ObjectProxy::Kind::Object;
            if (shown && v->GetKind() == Korvel::Rule::ObjectProxy::Kind::String) {
                line += "  " + Quote(static_cast<const Korvel::Rule::StringObjectProxy*>(v)->GetText(), '"', kWhole);
            } else if (shown) {
                std::string text;
                WriteValue(text, v);
                // The opening {"invalid": has 11 characters and the closing brace is one more,
                // hence 12: {"invalid":5} has 13 characters, and the one kept is 5. The line
                // already says "invalid" before the type.
                if (!v->IsMarkedValid()) text = text.substr(11, text.size() - 12); // drop {"invalid":...}
                line += "  " + text;
            }
            out += line + "\n";
            PrintLimit::Check(out);
        }
    }
}
} // namespace

// Both headings are written even when there is nothing under them, marked "(none)". The indent is
// put before each line, so that a graph's tree can nest this one.
void WriteTree(std::string& out, const Korvel::Runtime::Outcome& outcome, const std::string& indent)
{
    out += indent + "outputs" + (outcome.outputs.empty() ? " (none)\n" : "\n");
    for (const auto& output : outcome.outputs) {
        out += indent + "  " + Name(output.name.str(), kWhole) + " (" + std::to_string(output.values.size()) +
               (output.values.size() == 1 ? " value)\n" : " values)\n");
        WriteTreeValues(out, output.values, indent + "    ");
    }
    out += indent + "messages" + (outcome.messages.empty() ? " (none)\n" : "\n");
    for (const auto& m : outcome.messages) {
        out += indent + "  " + (m.severity == Korvel::Runtime::Message::Severity::Error ? "error" : "warning");
        // A message without a port concerns the node as a whole.
        out += m.port ? " on " + Name(m.port->str(), kWhole) : std::string(" on the node");
        out += ": " + EscapeControls(m.text.str()) + "\n";
    }
}

// One tree per node in run order, under its id; the upstream errors are not shown in this form.
void WriteGraphTree(std::string& out, const std::vector<NodeResult>& results)
{
    for (const NodeResult& r : results) {
        out += Name(r.id, kWhole) + "\n";
        WriteTree(out, r.outcome, "  ");
    }
}

} // namespace ordwyn
