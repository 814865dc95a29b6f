#pragma once
// Graph documents: several nodes, their inputs either literal values or
// wires from other nodes' outputs.
#include "Korvel/Documents/Document.h"

#include <string>
#include <vector>

namespace ordwyn {

struct Wire {
    std::string node; // producer id
    std::string port; // producer output port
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
};

struct Graph {
    std::vector<GraphNode> nodes; // in evaluation order
    bool single = false;           // read from a one-node document
};

// Reads {"nodes": {ID: {"node": NAME, "inputs": {...}}, ...}} or a one-node
// document, checks every id, node, port and wire, and orders the nodes so
// that each runs after the nodes it is wired from (document order among the
// ready ones). Throws BadDocument, naming what is wrong.
Graph ReadGraph(const Json& document);

struct NodeResult {
    std::string id;
    Korvel::Runtime::Outcome outcome;
};

// Runs the nodes in order in one evaluation; a wire from an output its
// producer did not add delivers no values.
std::vector<NodeResult> RunGraph(Korvel::Runtime::Evaluation& evaluation, const Graph& graph);

// {"nodes": {ID: {"outputs": [...], "messages": [...]}, ...}} in evaluation order.
void WriteGraphResults(std::string& out, const std::vector<NodeResult>& results);

// Graphviz DOT: one record per node with its ports, one edge per wire.
std::string ToDot(const Graph& graph);

// People-readable output: an indented tree, each value with its path and type.
void WriteTree(std::string& out, const Korvel::Runtime::Outcome& outcome, const std::string& indent = "");
void WriteGraphTree(std::string& out, const std::vector<NodeResult>& results);

} // namespace ordwyn
