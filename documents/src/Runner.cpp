/*
 * Runs a document's graph of nodes under limits of time and memory and turns the outcome into JSON
 * or tree text. The entry points start from text, JSON, a graph already read, or a graph with its
 * inputs as text, and meet in RunGraphDocument, which checks the settings, converts the inputs,
 * runs the nodes and gathers a selected output. One Evaluation carries the deadline and the memory
 * charge; a run from text is read in it too. The result takes it over, since Text still prints
 * within what the run left of the limit. Host exceptions become the library's kinds in Translated.
 */
#include "Korvel/Documents/Runner.h"
#include "Korvel/Documents/Text.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"
#include "Korvel/System.h"

#include "Reading.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace ordwyn {

using Korvel::Runtime::Evaluation;

namespace {

// The host's own exceptions as the library's kinds.
template <class Body> auto Translated(Body&& body) -> decltype(body())
{
    // Handlers are tried in the order written and the first that fits wins; an exception of a type
    // not listed passes through unchanged.
    try {
        return body();
    } catch (const Korvel::Runtime::BadRequest& e) {
        throw BadDocument(e.what());
    } catch (const Korvel::AssertionFailed& e) {
        throw HostFailure(e.what());
    } catch (const Korvel::Runtime::NodeFailure& e) {
        // Whatever a node logic threw, named by the host with its plug-in.
        throw HostFailure(e.what());
    } catch (const Korvel::Runtime::Interrupted& e) {
        throw TimeLimitExceeded(e.what());
    } catch (const Korvel::Memory::OutOfMemory& e) {
        throw OutOfMemory(e.what());
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("out of memory");
    }
}

// `limit` after `started`; a limit beyond a century is none.
std::chrono::steady_clock::time_point Deadline(std::chrono::steady_clock::time_point started,
                                               std::chrono::duration<double> limit)
{
    // 3.2e9 seconds are about 101 years. Without this test a huge limit would overflow the clock's
    // integer ticks in the cast below: 64 bits of nanoseconds end near 9.2e9 seconds.
    if (limit.count() > 3.2e9) return std::chrono::steady_clock::time_point::max();
    return started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
}

// The node and port that `select` names; throws BadDocument when there is none.
std::pair<std::string, std::string> ResolveSelect(const Graph& graph, const std::string& select)
{
    std::string id, port;
    if (graph.single) {
        // With one node there is nothing to tell apart, so the whole of `select` is the port, dots
        // included.
        id = graph.nodes.front().id;
        port = select;
    } else {
        // The first dot splits, so "a.b.c" is port "b.c" of node "a". A missing dot, ".x" and "a."
        // are refused, which leaves both halves non-empty.
        auto dot = select.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == select.size())
            throw BadDocument("select " + Quote(select) + ": a graph's output is selected as ID.PORT");
        id = select.substr(0, dot);
        port = select.substr(dot + 1);
    }
    const GraphNode* node = graph.FindNode(id);
    if (!node) {
        std::vector<std::string_view> ids;
        for (const GraphNode& n : graph.nodes) ids.push_back(n.id);
        throw BadDocument("select " + Quote(select) + ": unknown node id " + Quote(id, '\'') + DidYouMean(id, ids));
    }
    // Throws as well when the node's template is gone since the graph was read. The named local
    // holds the template while its outputs are searched.
    const detail::HeldTemplate t = detail::TemplateOf(node->node, "select " + Quote(select));
    std::vector<std::string_view> outputs;
    for (const auto& output : t.get()->GetOutputs()) outputs.push_back(output->GetName().str());
    if (std::find(outputs.begin(), outputs.end(), std::string_view(port)) == outputs.end())
        throw BadDocument("select " + Quote(select) + ": node " + Quote(id, '\'') + " (" + Quote(node->node, '\'') +
                          ") has no output port " + Quote(port, '\'') + DidYouMean(port, outputs));
    return {id, port};
}

// Names the node a failure stopped in, and hands the run on to its trace.
class Following : public RunObserver {
public:
    // `trace` may be null, and then only the running node's name is kept. The trace is not owned
    // here; the RunResult owns it.
    explicit Following(Trace* trace) : trace_(trace) {}
    void Inputs(const InputValues& named) override
    {
        if (trace_) trace_->Inputs(named);
    }
    void Running(const GraphNode& node, const std::vector<Korvel::Runtime::Port>& ports) override
    {
        // A trace that stops at its own limit does so before the node runs.
        if (trace_) trace_->Running(node, ports);
        running = node.id;
    }
    void Ran(const NodeResult& result) override
    {
        // Cleared once the node is done, so a failure between two nodes is not blamed on the one
        // before.
        running.clear();
        if (trace_) trace_->Ran(result);
    }
    // The id of the node now running, empty outside a node. RunGraphDocument reads it after a
    // failure.
    std::string running;

private:
    Trace* trace_;
};

// An evaluation for `settings`, its clock started at `started`.
std::unique_ptr<Evaluation> MakeEvaluation(const RunSettings& settings, std::chrono::steady_clock::time_point started)
{
    // Making the evaluation is translated too, because charging the memory already held can by
    // itself exceed the limit. That charge comes first so that the run gets only the rest. A time
    // limit of zero or less sets no deadline.
    return Translated([&] {
        auto evaluation = std::make_unique<Evaluation>(settings.memoryLimit);
        if (settings.timeLimit.count() > 0) evaluation->SetDeadline(Deadline(started, settings.timeLimit));
        if (settings.memoryHeld) evaluation->Charge(settings.memoryHeld);
        return evaluation;
    });
}

} // namespace

// Puts the node before the first ": ", where the message's subject ends. "check failed: bad size"
// for node n1 names the node between "failed" and the colon; a message without ": " gets it at the
// end.
std::string FailureText(const HostFailure& failure)
{
    std::string text = failure.what();
    if (failure.node.empty()) return text;
    const std::string in = " in node " + Quote(failure.node);
    auto colon = text.find(": ");
    return colon == std::string::npos ? text + in : text.insert(colon, in);
}

// Declared ahead for the entry points below. G is `const Graph` when the caller keeps its graph
// and plain `Graph` when the run may use it up. A null `evaluation` has one made inside.
template <class G>
RunResult RunGraphDocument(G& graph, const RunSettings& settings, std::unique_ptr<Evaluation> evaluation);

RunResult::RunResult() = default;
// The evaluation is held by pointer, so a move leaves it at its address, and the trace built on it
// stays valid.
RunResult::RunResult(RunResult&&) noexcept = default;
RunResult& RunResult::operator=(RunResult&&) noexcept = default;
RunResult::~RunResult() = default;

bool RunResult::HasErrors() const
{
    return std::any_of(nodes.begin(), nodes.end(), [](const NodeResult& n) { return HasError(n.outcome); });
}

// Null when no node has the id. The pointer leads into `nodes` and lasts only as long as that
// vector is left unchanged.
const NodeResult* RunResult::Find(std::string_view id) const
{
    for (const NodeResult& node : nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// Null when the settings selected nothing; an empty list when the selected output gave no values.
// The result keeps ownership.
const Korvel::Runtime::Values* RunResult::Selected() const { return selected_.get(); }

// `expected` is a guess of the text's size that only sets the room reserved at first; zero
// reserves none. Printing can run into the memory limit, hence the translation of its exceptions.
std::string RunResult::Text(std::size_t expected) const
{
    return Translated([&] {
        std::string text;
        // What the evaluation leaves of its limit bounds the text.
        const std::size_t left = evaluation_->MemoryLimit() - std::min(evaluation_->BytesInUse(), evaluation_->MemoryLimit());
        // Must stay in scope until the text is finished: writers such as WriteTrace call the
        // static PrintLimit::Check with nothing but the text.
        PrintLimit limit(left, evaluation_->MemoryLimit());
        if (expected) {
            // With the room printing keeps ahead: a text that grows to the
            // limit is then never copied into a larger one on the way.
            text.reserve(std::min(expected, left) + PrintLimit::kRoom + 1);
            Korvel::Runtime::AdviseHugePages(text.data(), text.capacity());
        }
        bool exact = exact_;
        // A selection goes before the format, which is JSON here in any case, as RunGraphDocument
        // refuses a selection printed as a tree. No values print as "[]".
        if (selected_) {
            Korvel::System::Pacer pacer;
            text += '[';
            for (std::size_t i = 0; i < selected_->size(); ++i) {
                pacer.Step();
                if (i) text += ',';
                WriteValue(text, (*selected_)[i], exact);
            }
            text += ']';
        } else if (format_ == Format::Tree) {
            if (single) WriteTree(text, nodes.front().outcome);
            else WriteGraphTree(text, nodes);
            if (text.ends_with('\n')) text.pop_back();
        } else if (single) {
            WriteOutcome(text, nodes.front().outcome, exact);
        } else {
            WriteGraphResults(text, nodes, exact);
        }
        // RunGraphDocument refuses a trace with a selection or a tree, so the text at this point
        // comes from WriteOutcome or WriteGraphResults. Both must end in the object's closing
        // brace, with nothing after it.
        if (trace_ && !selected_ && format_ == Format::JSON) {
            text.pop_back(); // the closing brace: the trace joins the object
            text += ",\"trace\":";
            WriteTrace(text, *trace_, nodes);
            text += '}';
        }
        return text;
    });
}

RunResult RunDocument(std::string_view text, const RunSettings& settings)
{
    // The text is read in the run's own evaluation, inside its limits.
    const auto started = std::chrono::steady_clock::now();
    // Made before the parsing and handed on afterwards, so that reading and running share one
    // deadline and one memory limit.
    std::unique_ptr<Evaluation> evaluation = MakeEvaluation(settings, started);
    Graph graph = Translated([&] {
        Evaluation::Active active(*evaluation);
        return ReadGraph(ParseForRun(text, text.size(), evaluation.get()));
    });
    return RunGraphDocument(graph, settings, std::move(evaluation));
}

RunResult RunDocument(const Json& document, const RunSettings& settings)
{
    // The graph is a temporary and picks the Graph&& overload, so the run may use it up. The clock
    // starts in RunGraphDocument, after the document is read.
    return RunDocument(ReadGraph(document), settings);
}

RunResult RunGraphWithInputs(const Graph& graph, std::string_view inputs, const RunSettings& settings)
{
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<Evaluation> evaluation = MakeEvaluation(settings, started);
    RunSettings given = Translated([&] {
        Evaluation::Active active(*evaluation);
        Json values = Parse(inputs, *evaluation);
        if (!values.is_object()) throw BadDocument("the inputs are an object from input name to values");
        // A copy, so the caller's settings stay as they are. Inputs from the text replace those of
        // the same name: settings with a and b, and a text with b and c, run with the old a and
        // the text's b and c.
        RunSettings with = settings;
        Korvel::System::Pacer pacer;
        for (auto& [name, value] : values.items()) {
            pacer.Step();
            with.inputs[name] = std::move(value);
        }
        return with;
    });
    return RunGraphDocument(graph, given, std::move(evaluation));
}

Graph ReadGraph(std::string_view text, const RunSettings& settings)
{
    // This evaluation bounds the reading alone and ends with the call. A later run of the returned
    // graph gets an evaluation and a clock of its own.
    std::unique_ptr<Evaluation> evaluation = MakeEvaluation(settings, std::chrono::steady_clock::now());
    return Translated([&] {
        Evaluation::Active active(*evaluation);
        return ReadGraph(Parse(text, *evaluation));
    });
}

std::string ToDot(std::string_view text, const RunSettings& settings)
{
    std::unique_ptr<Evaluation> evaluation = MakeEvaluation(settings, std::chrono::steady_clock::now());
    return Translated([&] {
        Evaluation::Active active(*evaluation);
        // Literal values packed: DOT shows none of them, and they take less room so.
        const Graph graph = ReadGraph(ParseForRun(text, text.size(), evaluation.get()));
        // The std::min keeps the unsigned difference from wrapping: with a limit of 100 and 120 in
        // use, `left` is 0 and not a huge number.
        const std::size_t left = evaluation->MemoryLimit() - std::min(evaluation->BytesInUse(), evaluation->MemoryLimit());
        PrintLimit limit(left, evaluation->MemoryLimit());
        return ToDot(graph);
    });
}

template <class G>
RunResult RunGraphDocument(G& graph, const RunSettings& settings, std::unique_ptr<Evaluation> evaluation)
{
    // Both refusals concern the settings and not the document, hence std::invalid_argument. They
    // come before any node runs, and Text relies on them when it chooses what to print.
    if (!settings.select.empty() && settings.format == Format::Tree)
        throw std::invalid_argument("a selected output prints as JSON only");
    if (settings.trace && (settings.format == Format::Tree || !settings.select.empty()))
        throw std::invalid_argument("a trace prints with the whole JSON result only");
    std::pair<std::string, std::string> select;
    // Resolved before the run, so that a misspelt selection fails at once and not after the nodes
    // have done their work.
    if (!settings.select.empty()) select = ResolveSelect(graph, settings.select);
    // The level lies outside the evaluation and is not put back at the end: a later run that names
    // no level goes on with this one.
    if (settings.checkingLevel && MACH__checking_level != *settings.checkingLevel)
        MACH__checking_level = *settings.checkingLevel;

    RunResult result;
    result.exact_ = settings.exact;
    result.format_ = settings.format;
    result.single = graph.single;
    if (!evaluation) evaluation = MakeEvaluation(settings, std::chrono::steady_clock::now());
    // Lives outside the try block so that the handler can still ask which node was running.
    Following following(nullptr);
    try {
        Translated([&] {
            // The result takes the evaluation before anything is made in it, because the trace and
            // the input values below are built on `*result.evaluation_`.
            result.evaluation_ = std::move(evaluation);
            if (settings.trace) {
                result.trace_ = std::make_unique<Trace>(*result.evaluation_, graph.single);
                following = Following(result.trace_.get());
            }
            InputValues inputs;
            for (const auto& [name, values] : settings.inputs)
                inputs.emplace(name, ToPortValues(*result.evaluation_, values, "input " + Name(name)));
            // Whether G is const decides if RunGraph gets the graph to read or to take apart.
            // After the second form only `graph.single` is read from it.
            if constexpr (std::is_const_v<G>) result.nodes = RunGraph(*result.evaluation_, graph, inputs, &following);
            else result.nodes = RunGraph(*result.evaluation_, std::move(graph), inputs, &following);
            // Find is used without a null test: ResolveSelect has already found this id among the
            // graph's nodes.
            if (!select.first.empty()) {
                // An output added twice gives both lists' values, in order.
                result.selected_ = std::make_unique<Korvel::Runtime::Values>();
                for (const auto& output : result.Find(select.first)->outcome.outputs)
                    if (output.name.str() == select.second) {
                        // Charged before the list grows. Only pointers are counted, as the values
                        // themselves are shared with the node's outcome.
                        result.evaluation_->Charge(output.values.size() * sizeof(Korvel::Rule::ObjectProxy*));
                        result.selected_->insert(result.selected_->end(), output.values.begin(), output.values.end());
                    }
            }
            return 0;
        });
    } catch (HostFailure& failure) {
        // A single-node document's one node goes without saying.
        if (!graph.single) failure.node = following.running;
        // Rethrows the same object, caught by reference, so the node's name set above reaches
        // FailureText.
        throw;
    }
    // A run that outlasted its deadline in its last stretch fails as well.
    if (settings.timeLimit.count() > 0) Translated([&] {
        result.evaluation_->CheckInterrupted();
        return 0;
    });
    return result;
}

RunResult RunDocument(const Graph& graph, const RunSettings& settings) { return RunGraphDocument(graph, settings, nullptr); }
// `graph` has a name and so binds as a plain `Graph`, which lets RunGraph take it; the caller must
// not count on its contents afterwards.
RunResult RunDocument(Graph&& graph, const RunSettings& settings) { return RunGraphDocument(graph, settings, nullptr); }

} // namespace ordwyn
