#pragma once
// Where each value of a run came from.
//
// Nodes hand on the very objects that reached them, so one object can be
// seen at several places of a graph: the literal it was typed in (or the
// graph input it was given as) and each output it passed through. A Trace
// follows a run (it is the RunObserver given to RunGraph, or asked for with
// RunSettings::trace) and keeps, for each object, the first place the run
// saw it:
//
//     ID.PORT[i][j]          an output of node ID: the node made it
//     ID.inputs.PORT[i]      typed in the literal of ID's input PORT
//     inputs.NAME[i]         given as the graph input NAME
//
// A single-node document has no ids: PORT[i] and inputs.PORT[i].
//
// The paths are those of `ordwyn run --format tree`. Inside a list that
// was seen before, an item's first place is inside the list's first place.
#include "Korvel/Documents/Graph.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace ordwyn {

struct Origin {
    enum class Kind {
        Made,  // first seen at an output of a node
        Typed, // first seen in a node's literal input
        Input, // first seen among a graph input's values
    };
    Kind kind;
    std::string place;
};

class Trace : public RunObserver {
public:
    // The memory the trace keeps is charged to `evaluation`, and counts
    // against its limit like the values it follows. `single`: the run is
    // of a single-node document (places carry no id).
    explicit Trace(Korvel::Runtime::Evaluation& evaluation, bool single = false);

    void Inputs(const InputValues& named) override;
    void Running(const GraphNode& node, const std::vector<Korvel::Runtime::Port>& ports) override;
    void Ran(const NodeResult& result) override;

    // The first place `value` was seen, or null for one the run never saw.
    const Origin* Find(const Korvel::Rule::ObjectProxy* value) const;
    std::size_t size() const { return origins_.size(); }

private:
    // Records `value` and, for a list seen for the first time, its items.
    void See(const Korvel::Rule::ObjectProxy* value, Origin::Kind kind, std::string place);
    std::string Prefix(const std::string& id) const;

    Korvel::Runtime::Evaluation& evaluation_;
    bool single_;
    std::unordered_map<const Korvel::Rule::ObjectProxy*, Origin> origins_;
    friend void WriteTrace(std::string&, const Trace&, const std::vector<NodeResult>&);
};

// {"PLACE": "ORIGIN", ...}: every place of every output of `results`
// (depth first, in evaluation order), each with the first place its value
// was seen; a value a node made has its own place as its origin. Printing
// beyond the PrintLimit in force throws as printing values does.
void WriteTrace(std::string& out, const Trace& trace, const std::vector<NodeResult>& results);

} // namespace ordwyn
