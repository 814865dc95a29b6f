#pragma once
// In-process evaluation for tests: documents in, the command's JSON out; a
// builder for a node's table of cases; and the fixtures several test files
// share.
#include "Korvel/Documents/Document.h"

#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordwyn::test {

using Json = ordwyn::Json;

// Loads the plug-in once for the whole test program.
void EnsurePluginLoaded();

// One evaluated document, kept alive so that proxies can be compared by identity.
struct Evaluated {
    std::unique_ptr<Korvel::Runtime::Evaluation> evaluation;
    NodeRequest request;
    Korvel::Runtime::Outcome outcome;

    const Korvel::Runtime::Values& Input(std::string_view port) const;
    const Korvel::Runtime::Values& Output(std::string_view port) const;
    // As the command prints it; `exact` as `ordwyn run --exact`.
    Json ToJson(bool exact = false) const;
};

// Runs `node` on `inputs`, a JSON object from port name to values (the
// "inputs" of a document). `checkingLevel` is set for the call only.
Evaluated Evaluate(std::string_view node, std::string_view inputs, int checkingLevel = 0);

// The outcome as the command prints it, parsed.
Json Outcome(std::string_view node, std::string_view inputs, int checkingLevel = 0);

// JSON text with sorted keys, in which 1 and 1.0 still differ: the form
// to compare outcomes in.
std::string Canonical(std::string_view json);

// ---- a node's table of cases ----
//
//     NodeCases t("CullN");
//     t.Expect({
//         {"every third", R"({"listBase": [1, 2, 3], "frequency": 3})", Gives("[1, 2]")},
//         {"negative", R"({"listBase": [1], "frequency": -1})", PortError("frequency", "...")},
//         {"empty list", R"({"listBase": []})", Nothing()},
//     });
//
// A row gives its inputs (the "inputs" of a document) and what the whole
// outcome must be: every output, in the order the node gives them, and every
// message, in order, with its severity, port and exact text; whatever a row
// leaves out must be absent. Values compare by kind too (1 is not 1.0).

// What a row expects. Build it with the functions below and join pieces
// with And: `Gives("[[]]").And(NodeWarning("..."))`.
struct Expectation {
    struct Piece {
        std::string port;                // empty: the node's output ports, in its template's order
        std::vector<std::string> values; // one JSON array per port
    };
    std::vector<Piece> outputs;
    Json messages = Json::array();
    bool exact = false;          // compared as `ordwyn run --exact` prints: typed nulls as {"null": TYPE}
    bool assertionFails = false; // the evaluation ends in a failed host assertion

    // This expectation's outputs and messages, then `more`'s.
    Expectation And(const Expectation& more) const;
    // The same, compared as `ordwyn run --exact` prints it.
    Expectation Exact() const;
};

// Values on every output port of the node, in its template's order, one
// JSON array per port; no message.
template <class... More>
Expectation Gives(std::string first, More... more)
{
    return Expectation{{{"", {std::move(first), std::string(more)...}}}};
}
// Values on one named port; no message. For a node that gives only some of
// its outputs, or gives them in another order than its template's.
Expectation Output(std::string port, std::string values);
// No output and no message.
Expectation Nothing();
// One message on a port, or on the node; no output.
Expectation PortError(std::string port, std::string text);
Expectation PortWarning(std::string port, std::string text);
Expectation NodeError(std::string text);
Expectation NodeWarning(std::string text);
// The whole outcome as JSON text, as the command prints it ("outputs" and
// "messages"; a missing one means []).
Expectation Printed(std::string outcome);
// The evaluation ends in a failed host assertion (Korvel::AssertionFailed).
Expectation AssertionFails();

struct Row {
    std::string name;
    std::string inputs;
    Expectation expected;
    // Where failures are reported: the row's table in the test file (GCC
    // gives the end of the braced list rather than the row itself).
    std::source_location where = std::source_location::current();
};

class NodeCases {
public:
    explicit NodeCases(std::string node);
    // Revisions of one node, which must answer every row alike.
    NodeCases(std::initializer_list<std::string> nodes);

    // Rows run at this checking level (0 unless told).
    NodeCases& AtCheckingLevel(int level);

    // Checks every row against every node; a failure names the node and the
    // row, with its inputs, the expected and the actual outcome and where
    // they first part.
    void Expect(const std::vector<Row>& rows) const;

private:
    std::vector<std::string> nodes_;
    int checkingLevel_ = 0;
};

// ---- items passed on as the very proxies that arrived ----

// An output item's origin: the value at `index` of input port `port`.
struct From {
    const char* port;
    std::size_t index;
};
// The origins of items that all come from one port, at these positions.
std::vector<From> Positions(const char* port, std::initializer_list<std::size_t> positions);

// A node's output made of items that arrived: each must be the very proxy
// at its origin, not a copy.
struct PassThroughCase {
    const char* node;
    const char* inputs;
    const char* output;
    std::vector<From> origins;
};
void ExpectPassThrough(const std::vector<PassThroughCase>& cases);

// ---- fixtures ----

// Replaces the message catalogue while it lives, and restores the defaults after.
class Translations {
public:
    explicit Translations(std::map<std::string, std::string> texts);
    Translations(std::string key, std::string text);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;
};

// Sets the host's checking level while it lives, and restores the old one after.
class CheckingLevel {
public:
    explicit CheckingLevel(int level);
    ~CheckingLevel();
    CheckingLevel(const CheckingLevel&) = delete;
    CheckingLevel& operator=(const CheckingLevel&) = delete;

private:
    int saved_;
};

// Runs nodes on ports built in process (no document), for inputs too large
// or too deep to write out as JSON text.
class InProcess {
public:
    InProcess();
    Korvel::Runtime::Evaluation evaluation;
    Korvel::Runtime::Outcome outcome; // of the last Run

    const Korvel::Runtime::Outcome& Run(const char* node, const std::vector<Korvel::Runtime::Port>& inputs);
    // A port of the last Run's outcome.
    const Korvel::Runtime::Values& Output(std::string_view port) const;
    // `depth` lists, each holding the next, around `leaf`: element d is the
    // list at nesting d + 1 (element 0 the outermost), the last is `leaf`.
    std::vector<Korvel::Rule::ObjectProxy*> Chain(std::size_t depth, Korvel::Rule::ObjectProxy* leaf);
};

Korvel::Runtime::Port PortOf(const char* name, Korvel::Runtime::Values values);

// Builds a nesting of `depth` lists around `leaf` (a JSON text).
std::string Nested(std::size_t depth, std::string_view leaf);

} // namespace ordwyn::test

namespace ordwyn::test {

struct CommandResult {
    int status;
    std::string out, err;
};

// Runs the built `ordwyn` command with `arguments` (shell words) and
// `input` on its standard input, from `workingDir` when one is given.
CommandResult RunCommand(const std::string& arguments, const std::string& input = "",
                         const std::string& workingDir = "");

// The examples shipped in examples/: documents beside their expected output.
std::vector<std::string> ExampleDocuments();

} // namespace ordwyn::test
