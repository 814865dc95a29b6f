#pragma once
// Running documents from C++: what `ordwyn run` does, without the command.
//
// With the plug-in loaded (a Korvel::Runtime::Plugin kept alive for as long
// as documents run), one call reads a single-node or graph document, runs
// it in an evaluation of its own and keeps the outcome:
//
//     Korvel::Runtime::Plugin plugin("/usr/lib/ordwyn/libordwyn.so");
//     ordwyn::RunSettings settings;
//     settings.inputs["words"] = ordwyn::Parse(R"(["b", "a", "b"])");
//     settings.memoryLimit = 64 << 20;
//     ordwyn::RunResult result = ordwyn::RunDocument(text, settings);
//     for (const ordwyn::NodeResult& node : result.nodes) ...;  // outcomes as values
//     std::cout << result.Text() << '\n';                          // or as ordwyn run prints them
//
// To feed a graph values of one's own, read it once with ReadGraph
// (Graph.h) and call RunGraph with a caller's Evaluation and InputValues:
// values in, values out, no JSON on the way.
//
// Errors are exceptions of four kinds, so that a caller can tell its own
// mistakes from the host's:
//   BadDocument        the document (or a setting that names something in
//                      it, like an input or a selected output) is wrong;
//                      nothing ran
//   HostFailure        the evaluation failed inside the host: a failed
//                      assertion at a checking level above 0
//   OutOfMemory        (a HostFailure) the evaluation, or printing its
//                      result, needed more than the memory limit
//   TimeLimitExceeded  (a HostFailure) the run outlasted its time limit
// A node's own error or warning is not an exception: it is a message in the
// node's outcome (HasErrors tells whether there is one). A HostFailure of a
// graph names the node that was running in `node`.
//
// With RunSettings::trace the result keeps where each value was first seen
// (GetTrace, and "trace" in Text()); a caller of RunGraph gets the same by
// handing it a Trace (Trace.h) as its RunObserver.
//
// Threads: runs on different threads are independent (each has its own
// evaluation); one RunResult is used from one thread at a time. The plug-in,
// the message texts (Korvel::Runtime::SetMessages) and the checking level
// are process-wide: set them before starting threads.
#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Trace.h"

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ordwyn {

class HostFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The id of the node of a graph that was running when the host stopped
    // the run; empty when none was (reading the document's values, printing
    // the result) and for a single-node document.
    std::string node;
};

// The failure's text with its node named, as the command prints it:
// "out of memory in node \"x\": the evaluation needs ...".
std::string FailureText(const HostFailure& failure);

class OutOfMemory : public HostFailure {
public:
    using HostFailure::HostFailure;
};

class TimeLimitExceeded : public HostFailure {
public:
    using HostFailure::HostFailure;
};

enum class Format {
    JSON, // the result as `ordwyn run` prints it
    Tree, // an indented tree, each value with its path and type
};

struct RunSettings {
    // Bytes the evaluation may hold, its printed result included; 0: a
    // quarter of physical memory. The reading of a document's text (its
    // parsed tree, an estimate from above) counts too, and so does the DOT
    // text of ToDot.
    std::size_t memoryLimit = 0;
    // Bytes the caller already holds on the run's behalf (a document's text
    // it read, say), charged to the evaluation at its start: so that the
    // limit holds for the whole, and messages name memoryLimit itself.
    std::size_t memoryHeld = 0;
    // Wall-clock time the run may take, reading the text included (the
    // clock starts before it is parsed), printing excluded; zero: no limit.
    std::chrono::duration<double> timeLimit{0};
    // The host's checking level for this run and after it (process-wide);
    // absent: left as it is.
    std::optional<int> checkingLevel;
    // Values of the graph's named inputs, as a document writes them (an
    // array gives a port's values in order, anything else one value). They
    // override the graph's defaults; a name the graph does not declare is a
    // BadDocument.
    std::map<std::string, Json, std::less<>> inputs;
    // Empty, or the output whose values alone Text() prints as a JSON array:
    // "ID.PORT" in a graph, "PORT" for a single-node document. An output
    // the node did not add prints as []; one it added twice, both lists'
    // values in order (as a wire delivers them). Not with Format::Tree.
    std::string select;
    // Text() prints typed nulls as {"null": TYPE}, so that the result reads
    // back as the same values (see WriteValue).
    bool exact = false;
    Format format = Format::JSON;
    // Follow each value to the first place it was seen (Trace.h), and have
    // Text() print it as "trace" beside the outputs. Not with Format::Tree
    // or a selected output.
    bool trace = false;
};

// The outcome of one run. It owns the evaluation that holds every value in
// it: values stay valid while the result lives.
class RunResult {
public:
    RunResult(RunResult&&) noexcept;
    RunResult& operator=(RunResult&&) noexcept;
    ~RunResult();

    bool single = false;           // read from a single-node document
    std::vector<NodeResult> nodes; // in the order they ran (one for a single-node document)

    // True when a node reported an error message.
    bool HasErrors() const;
    // The node of this id, or null. A single-node document's one node has
    // the template's name as its id.
    const NodeResult* Find(std::string_view id) const;
    // The values of the selected output (empty when the node did not add
    // it); null when nothing was selected.
    const Korvel::Runtime::Values* Selected() const;
    // The result printed as the settings ask, without a final newline.
    // Throws OutOfMemory when the text outgrows what the memory limit leaves.
    // `expected`: a guess at its size (such as the document's), so that the
    // text need not grow by copies; room beyond the text costs nothing until
    // it is written, and one byte more is left for a newline.
    std::string Text(std::size_t expected = 0) const;

    Korvel::Runtime::Evaluation& GetEvaluation() const { return *evaluation_; }
    // The run's trace when the settings asked for one, or null.
    const Trace* GetTrace() const { return trace_.get(); }

private:
    template <class G>
    friend RunResult RunGraphDocument(G&, const RunSettings&, std::unique_ptr<Korvel::Runtime::Evaluation>);
    RunResult();
    std::unique_ptr<Korvel::Runtime::Evaluation> evaluation_;
    bool exact_ = false;
    Format format_ = Format::JSON;
    std::unique_ptr<Korvel::Runtime::Values> selected_;
    std::unique_ptr<Trace> trace_; // after evaluation_: destroyed before it
};

// Reads the document (JSON text, or an already parsed tree) and runs it.
// Text is read inside the run's memory and time limits.
RunResult RunDocument(std::string_view text, const RunSettings& settings = {});
RunResult RunDocument(const Json& document, const RunSettings& settings = {});
// Text given as a C string or a std::string is text too: either converts to
// the parsed-tree form as readily as to string_view, which leaves a plain
// call ambiguous without these.
inline RunResult RunDocument(const char* text, const RunSettings& settings = {})
{
    if (text == nullptr)
        throw BadDocument("the document is a null pointer, not text");
    return RunDocument(std::string_view(text), settings);
}
inline RunResult RunDocument(const std::string& text, const RunSettings& settings = {})
{
    return RunDocument(std::string_view(text), settings);
}
// Runs a graph read once with ReadGraph, for many runs of one graph.
RunResult RunDocument(const Graph& graph, const RunSettings& settings = {});
// Runs a graph given up to it, whose literals it lets go once their values
// are made (see RunGraph).
RunResult RunDocument(Graph&& graph, const RunSettings& settings = {});
// Runs a graph with the inputs that `inputs` gives as JSON text, an object
// from input name to values ({"words": ["x"]}), over settings.inputs (a
// batch line of a --graph batch). The text is read inside the run's memory
// and time limits, whose clock starts before it is read.
RunResult RunGraphWithInputs(const Graph& graph, std::string_view inputs, const RunSettings& settings = {});

// Reads a graph from text inside the memory and time limits of `settings`
// (the other settings are not used): for a graph read once and run many
// times. The limits bound the reading; the graph, once read, is the caller's.
Graph ReadGraph(std::string_view text, const RunSettings& settings);
// Graphviz DOT of the graph of a document's text (see ToDot in Graph.h),
// read and printed inside the memory and time limits of `settings`. Throws
// as RunDocument does.
std::string ToDot(std::string_view text, const RunSettings& settings);

} // namespace ordwyn
