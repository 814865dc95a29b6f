#pragma once
// Graph documents: several nodes, their inputs either literal values or
// wires from other nodes' outputs and from the graph's named inputs.
#include "Korvel/Documents/Document.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ordwyn {

// One source of a wired port: a producer's output ("ID.PORT"), or, when
// `input` is set, the graph input of that name ({"input": NAME}).
struct Wire {
    std::string node; // producer id
    std::string port; // producer output port
    std::string input; // graph input name; node and port are empty then
};

struct GraphInput {
    std::string port;
    bool wired = false;
    std::vector<Wire> wires; // when wired: values concatenated in this order
    Json literal;            // otherwise
};

struct GraphNode {
    std::string id;
    std::string node; // template name
    std::vector<GraphInput> inputs;
    Json ui; // the node's "ui" object, kept for editors (null when absent)
};

// A named input declared in the graph's top-level "inputs": {NAME: VALUES}
// gives a default, {NAME: {"required": true}} none.
struct NamedInput {
    std::string name;
    std::optional<Json> defaultValues;
};

struct Graph {
    std::vector<GraphNode> nodes; // in evaluation order
    bool single = false;           // read from a one-node document
    std::vector<NamedInput> inputs; // in document order
    Json ui;                        // the top-level "ui" object (null when absent)

    const NamedInput* FindInput(std::string_view name) const;
    const GraphNode* FindNode(std::string_view id) const;
};

// Reads {"inputs": {...}, "nodes": {ID: {"node": NAME, "inputs": {...}}, ...}}
// or a one-node document, checks every id, node, port, wire and input name,
// and orders the nodes so that each runs after the nodes it is wired from
// (document order among the ready ones). Throws BadDocument, naming what is
// wrong (with the closest names for a name that is nearly right). Linear in
// the nodes, ports, wires and inputs; with an Evaluation::Active of an
// evaluation on the thread, it stops at that evaluation's deadline.
Graph ReadGraph(const Json& document);
// The same, moving the document's literal values into the graph.
Graph ReadGraph(Json&& document);

struct NodeResult {
    std::string id;
    Korvel::Runtime::Outcome outcome;
    // The nodes that reported an error and feed this one, directly or
    // through other nodes, in evaluation order. Charged to the evaluation
    // (along a chain of failing nodes they grow with its square).
    std::vector<std::string> upstreamErrors;
};

// Values for the graph's named inputs, by name.
using InputValues = std::map<std::string, Korvel::Runtime::Values, std::less<>>;

// Told of each step of a run, for callers that follow it: which node a
// failure stopped in, where each value came from (Trace.h).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The graph inputs' values, before the first node runs.
    virtual void Inputs(const InputValues& named) { (void)named; }
    // A node about to run, with the values of its ports (in its inputs' order).
    virtual void Running(const GraphNode& node, const std::vector<Korvel::Runtime::Port>& ports)
    {
        (void)node;
        (void)ports;
    }
    // A node that returned.
    virtual void Ran(const NodeResult& result) { (void)result; }
};

// Runs the nodes in order in one evaluation; a wire from an output its
// producer did not add delivers no values, one from an output it added
// twice both lists' values in order. `inputs` overrides the graph's
// defaults; every literal and default is read into the evaluation before
// the first node runs. Throws BadDocument for a bad literal, for a name the
// graph does not declare, for a required input left without values, or for
// a node whose template is gone (its plug-in unloaded since the graph was
// read), before any node runs, and lets the host's own errors through.
std::vector<NodeResult> RunGraph(Korvel::Runtime::Evaluation& evaluation, const Graph& graph,
                                 const InputValues& inputs = {}, RunObserver* observer = nullptr);
// The same for a graph given up to it: each literal is let go (left null)
// as soon as its values are made, before the first node runs.
std::vector<NodeResult> RunGraph(Korvel::Runtime::Evaluation& evaluation, Graph&& graph, const InputValues& inputs = {},
                                 RunObserver* observer = nullptr);

// True when a node reported an error message (warnings do not count).
bool HasError(const Korvel::Runtime::Outcome& outcome);

// {"nodes": {ID: {"outputs": [...], "messages": [...]}, ...}} in evaluation
// order, with "upstreamErrors": [ID, ...] after the messages of a node that
// has some. `exact` as for WriteValue.
void WriteGraphResults(std::string& out, const std::vector<NodeResult>& results, bool exact = false);

// Graphviz DOT: one record per node with its ports, one edge per wire. A
// port's id is "in_" or "out_" and its name with each byte other than a
// letter or a digit as _XX (hex), alike in the record and on the edge.
// Throws BadDocument for a node whose template is gone; within a PrintLimit,
// the host's out-of-memory error past it. Linear in nodes, ports and wires.
std::string ToDot(const Graph& graph);

// For a node the host refused by name: the names it may have meant, as
// " (did you mean 'X'?)", or "". When no template is named `node`, the
// template names closest to it; else, for the first of `ports` that the
// template neither declares nor takes into a family, its closest inputs.
std::string SuggestNames(std::string_view node, const std::vector<std::string_view>& ports);

// People-readable output: an indented tree, each value with its path and type.
void WriteTree(std::string& out, const Korvel::Runtime::Outcome& outcome, const std::string& indent = "");
void WriteGraphTree(std::string& out, const std::vector<NodeResult>& results);

} // namespace ordwyn
