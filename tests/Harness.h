#pragma once
// In-process evaluation for tests: documents in, the command's JSON out.
#include "Korvel/Documents/Document.h"

#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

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
    Json ToJson() const;
};

// Runs `node` on `inputs`, a JSON object from port name to values (the
// "inputs" of a document). `checkingLevel` is set for the call only.
Evaluated Evaluate(std::string_view node, std::string_view inputs, int checkingLevel = 0);

// The outcome as the command prints it, parsed.
Json Outcome(std::string_view node, std::string_view inputs, int checkingLevel = 0);

// JSON text with sorted keys, in which 1 and 1.0 still differ: the form
// to compare outcomes in.
std::string Canonical(std::string_view json);

// A row of a node's table of cases: inputs and the expected outcome, both
// JSON. `expected` may give "outputs" and "messages"; a missing one means [].
// Keys may come in any order; values compare by kind too (1 is not 1.0).
struct Case {
    const char* name;
    const char* inputs;
    const char* expected;
};

// Checks every case of `cases` against `node`.
void ExpectCases(std::string_view node, std::initializer_list<Case> cases);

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
