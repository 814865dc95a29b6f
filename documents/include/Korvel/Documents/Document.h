#pragma once
// The document format of the `ordwyn` command: JSON in, JSON out.
#include "Korvel/Runtime/Runtime.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace ordwyn {

using Json = nlohmann::ordered_json;

// The document is malformed or asks for something that does not exist.
class BadDocument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxDepth = 1000;

// Parses JSON text, refusing nesting deeper than kMaxDepth, integers
// outside the signed 32-bit range and repeated keys. Throws BadDocument.
Json Parse(std::string_view text);
// The same, charging the tree to `budget` as it grows (an estimate from
// above of the memory it takes), where the charge stays: a document too
// large for the limit stops there with the host's out-of-memory error.
Json Parse(std::string_view text, Korvel::Runtime::Evaluation& budget);
// The same for a document about to run (the command's own reading): every
// check and message of Parse, but the literal values of ports (those at
// inputs.PORT, nodes.ID.inputs.PORT and a graph's input defaults) may be
// kept packed in a binary value rather than as a tree, which only
// ToPortValues and CheckPortValues read: not for a tree to print or inspect.
// `capacity` is how many bytes may be read from text.data(); with
// kParsePadding to spare beyond the text, it is read in place, not copied.
Json ParseForRun(std::string_view text, std::size_t capacity, Korvel::Runtime::Evaluation* budget = nullptr);
inline constexpr std::size_t kParsePadding = 64;
// Parse through nlohmann's reader alone, slower: the source of Parse's
// messages, and the yardstick of tests that compare the two.
Json CarefulParse(std::string_view text);
// The same, charging the tree to `budget` as Parse does.
Json CarefulParse(std::string_view text, Korvel::Runtime::Evaluation& budget);

// A value of the document as a proxy of `evaluation`; `where` names it in errors.
Korvel::Rule::ObjectProxy* ToValue(Korvel::Runtime::Evaluation& evaluation, const Json& value, const std::string& where);

// The values of one port: an array gives its items, anything else one value.
Korvel::Runtime::Values ToPortValues(Korvel::Runtime::Evaluation& evaluation, const Json& value, const std::string& where);

// Throws BadDocument where ToPortValues would, building nothing: so that a
// whole graph is checked before any of its nodes runs.
void CheckPortValues(const Json& value, const std::string& where);

struct NodeRequest {
    std::string node;
    std::vector<Korvel::Runtime::Port> inputs; // in document order
};

// {"node": NAME, "inputs": {PORT: VALUES, ...}}
NodeRequest ReadNodeRequest(Korvel::Runtime::Evaluation& evaluation, const Json& document);

// While one lives, printing text beyond `bytes` throws the host's
// out-of-memory error: lists may share items, so a small evaluation can have
// a result far larger than itself, and its text is held in memory too.
class PrintLimit {
public:
    // `named`: the limit that the error names, when `bytes` is what is left
    // of it (0: `bytes` itself).
    explicit PrintLimit(std::size_t bytes, std::size_t named = 0);
    ~PrintLimit();
    PrintLimit(const PrintLimit&) = delete;
    PrintLimit& operator=(const PrintLimit&) = delete;
    // Throws when `text` has outgrown the limit in force, and grows it so
    // that its capacity stays within the limit too.
    static void Check(std::string& text);
    // The room Check keeps free past a text's end: a text reserved for the
    // limit and this much more never moves while it is printed.
    static constexpr std::size_t kRoom = std::size_t(1) << 16;

private:
    std::size_t saved_, savedNamed_;
};

// Appends a value as JSON: a null of any type as null, an invalid value as
// {"invalid": V}, a list as an array. `exact` prints a typed null as
// {"null": TYPE} (a null of the generic Object type stays null) and keeps
// the invalid mark of a null, so that the text reads back as the same values.
void WriteValue(std::string& out, const Korvel::Rule::ObjectProxy* value, bool exact = false);
void WriteString(std::string& out, std::string_view text);
// "Integer", "Double", "Boolean", "String", "List" or "Object".
const char* KindName(Korvel::Rule::ObjectProxy::Kind kind);
// {"outputs": [{"port": P, "values": [...]}, ...], "messages": [...]}
void WriteOutcome(std::string& out, const Korvel::Runtime::Outcome& outcome, bool exact = false);

} // namespace ordwyn
