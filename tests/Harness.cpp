/*
 * Runs nodes in process or through the built command, and compares what comes back with what a
 * test expects. A table row's input text goes through Evaluate to an outcome, is printed and
 * parsed again, and is then compared with a document built from the row's Expectation. The plug-in
 * must be loaded before a template is looked up or a node run, so the entry points here load it
 * themselves. The checking level and the message texts are state outside these objects, changed by
 * guards whose destructors set them again. The last part works with files and a shell instead.
 */
#include "Harness.h"

#include "Korvel/Checking.h"
#include "Korvel/Rule/NodeLogic.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>

namespace ordwyn::test {

void EnsurePluginLoaded()
{
    // A function-local static is built on the first call, even when several threads arrive
    // together, and lives until the program exits. If the constructor throws, the next call tries
    // again.
    static Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
}

namespace {
// Searches in order and returns the first port of that name, as a reference into `ports`, so the
// result is good only while that vector lives unchanged. A missing port throws, for example "no
// output Foo", where an empty port returns an empty list.
const Korvel::Runtime::Values& PortValues(const std::vector<Korvel::Runtime::Port>& ports, std::string_view port,
                                          const char* what)
{
    for (const auto& p : ports)
        if (p.name.str() == port) return p.values;
    throw std::out_of_range(std::string("no ") + what + " " + std::string(port));
}
} // namespace

const Korvel::Runtime::Values& Evaluated::Input(std::string_view port) const
{
    return PortValues(request.inputs, port, "input");
}

const Korvel::Runtime::Values& Evaluated::Output(std::string_view port) const
{
    return PortValues(outcome.outputs, port, "output");
}

// Goes through the printed text instead of building JSON directly, so a comparison also covers how
// the writer formats numbers and nulls.
Json Evaluated::ToJson(bool exact) const
{
    std::string text;
    WriteOutcome(text, outcome, exact);
    return Json::parse(text);
}

// The old level is saved in the initializer, before the body overwrites it. Nested guards
// therefore unwind correctly as long as they end in reverse order, as locals do.
CheckingLevel::CheckingLevel(int level) : saved_(MACH__checking_level) { MACH__checking_level = level; }
CheckingLevel::~CheckingLevel() { MACH__checking_level = saved_; }

Translations::Translations(std::map<std::string, std::string> texts) { Korvel::Runtime::SetMessages(std::move(texts)); }
Translations::Translations(std::string key, std::string text)
    : Translations(std::map<std::string, std::string>{{std::move(key), std::move(text)}})
{
}
// Sets an empty catalogue, not the one that was there before. When one of these is nested in
// another, the end of the inner one also drops the outer one's texts.
Translations::~Translations() { Korvel::Runtime::SetMessages({}); }

Evaluated Evaluate(std::string_view node, std::string_view inputs, int checkingLevel)
{
    EnsurePluginLoaded();
    Evaluated e;
    // Held by pointer so that the evaluation keeps its address when the result is moved to the
    // caller.
    e.evaluation = std::make_unique<Korvel::Runtime::Evaluation>();
    Json document = Json::object();
    document["node"] = std::string(node);
    document["inputs"] = Parse(inputs);
    e.request = ReadNodeRequest(*e.evaluation, document);
    // Set after the request has been read, so only Run sees this level. Being a local guard, it
    // puts the old level back even when Run throws.
    CheckingLevel level(checkingLevel);
    e.outcome = e.evaluation->Run(Korvel::UString(e.request.node), e.request.inputs);
    return e;
}

Json Outcome(std::string_view node, std::string_view inputs, int checkingLevel)
{
    return Evaluate(node, inputs, checkingLevel).ToJson();
}

// Uses nlohmann::json, whose objects keep their keys sorted, so {"b": 1.0, "a": 1} becomes
// {"a":1,"b":1.0}. Array order is left alone.
std::string Canonical(std::string_view json) { return nlohmann::json::parse(json).dump(); }

// ---- results ----

Expectation Expectation::And(const Expectation& more) const
{
    Expectation joined = *this;
    joined.outputs.insert(joined.outputs.end(), more.outputs.begin(), more.outputs.end());
    // Messages are added one by one because pushing the whole array would nest it as a single
    // item.
    for (const auto& m : more.messages) joined.messages.push_back(m);
    joined.exact = exact || more.exact;
    // Either side's flag carries over. Once it is set, Expect looks only for the assertion and
    // ignores the joined outputs and messages.
    joined.assertionFails = assertionFails || more.assertionFails;
    return joined;
}

Expectation Expectation::Exact() const
{
    Expectation r = *this;
    r.exact = true;
    return r;
}

Expectation Output(std::string port, std::string values)
{
    return Expectation{{{std::move(port), {std::move(values)}}}};
}

Expectation Nothing() { return Expectation{}; }

namespace {
Expectation Message(const char* severity, const std::string* port, std::string text)
{
    Json message = Json::object();
    message["severity"] = severity;
    message["port"] = port ? Json(*port) : Json(nullptr);
    message["text"] = std::move(text);
    Expectation r;
    r.messages.push_back(std::move(message));
    return r;
}
} // namespace

Expectation PortError(std::string port, std::string text) { return Message("error", &port, std::move(text)); }
Expectation PortWarning(std::string port, std::string text) { return Message("warning", &port, std::move(text)); }
Expectation NodeError(std::string text) { return Message("error", nullptr, std::move(text)); }
Expectation NodeWarning(std::string text) { return Message("warning", nullptr, std::move(text)); }

Expectation Printed(std::string outcome)
{
    const Json printed = Json::parse(outcome);
    Expectation r;
    // The key is checked first because reading a missing key of a const JSON object with [] is not
    // allowed. Each values array is turned back into text, the form Wanted parses.
    if (printed.contains("outputs"))
        for (const auto& output : printed["outputs"])
            r.outputs.push_back({output.at("port").get<std::string>(), {output.at("values").dump()}});
    if (printed.contains("messages")) r.messages = printed["messages"];
    // A misspelt key such as "message" would otherwise be read as expecting none. This throws
    // while the row is being built, before Expect can catch it.
    for (const auto& [key, value] : printed.items())
        if (key != "outputs" && key != "messages")
            throw std::invalid_argument("unknown key in a printed outcome: " + key);
    return r;
}

Expectation AssertionFails()
{
    Expectation r;
    r.assertionFails = true;
    return r;
}

// ---- comparing ----

namespace {

// The printed form of what `expected` asks of `node`, with its ports named:
// {"outputs": [...], "messages": [...]}. Throws std::invalid_argument for a
// row that does not fit the node.
Json Wanted(const std::string& node, const Expectation& expected)
{
    Json outputs = Json::array();
    for (const Expectation::Piece& piece : expected.outputs) {
        std::vector<std::string> ports;
        if (!piece.port.empty()) {
            ports.push_back(piece.port);
        } else {
            // An unnamed piece takes its ports from the node's template, so the same row can serve
            // several nodes whose ports have different names.
            const auto found = Korvel::Runtime::FindTemplate(Korvel::UString(node));
            if (!found) throw std::invalid_argument("no node " + node);
            for (const auto& port : found->GetOutputs()) ports.push_back(port->GetName().str());
            // The counts must match before the loop below pairs ports with values by index. One
            // array for a node with two outputs is refused here, with the port names listed.
            if (ports.size() != piece.values.size()) {
                std::string names;
                for (const auto& p : ports) names += (names.empty() ? "" : ", ") + p;
                throw std::invalid_argument("Gives has " + std::to_string(piece.values.size()) + " arrays, " + node +
                                            " has " + std::to_string(ports.size()) + " output ports (" + names +
                                            "): name them with Output");
            }
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            Json values = Json::parse(piece.values[i]);
            if (!values.is_array()) throw std::invalid_argument("values of " + ports[i] + " are not a JSON array");
            Json output = Json::object();
            output["port"] = ports[i];
            output["values"] = std::move(values);
            outputs.push_back(std::move(output));
        }
    }
    Json wanted = Json::object();
    wanted["outputs"] = std::move(outputs);
    wanted["messages"] = expected.messages;
    return wanted;
}

// Integers print alike whether they were read as signed or unsigned.
bool SameKind(const nlohmann::json& a, const nlohmann::json& b)
{
    // The parser stores 5 as unsigned and -5 as signed, so comparing types alone would call them
    // different kinds. 1 and 1.0 still differ, since 1.0 is not an integer type.
    if (a.is_number_integer() && b.is_number_integer()) return true;
    return a.type() == b.type();
}

// Where `actual` first departs from `expected`, as a path with both sides;
// empty when they are alike.
std::string FirstDifference(const nlohmann::json& expected, const nlohmann::json& actual, const std::string& path)
{
    auto both = [&](const std::string& at, const std::string& e, const std::string& a) {
        return (at.empty() ? std::string("the outcome") : at) + ": expected " + e + ", actual " + a;
    };
    // Scalars are compared by their printed text, which tells 0.0 from -0.0 where == would not.
    // Past this point both sides are the same kind, so checking `expected` alone is enough.
    if (!SameKind(expected, actual) || (!expected.is_structured() && expected.dump() != actual.dump()))
        return both(path, expected.dump(), actual.dump());
    if (expected.is_array()) {
        // The shared prefix is compared before the lengths, so a changed item is reported ahead of
        // a missing one. For [1,2] against [1,2,3], n is 2, both items agree, and the report is 2
        // items against 3, first unmatched 3.
        const std::size_t n = std::min(expected.size(), actual.size());
        for (std::size_t i = 0; i < n; ++i) {
            std::string at = path + "[" + std::to_string(i) + "]";
            // Adds the expected port's name to the index, giving a path such as "outputs[0]
            // (Result).values[2]".
            if (path == "outputs" && expected[i].is_object() && expected[i].contains("port") &&
                expected[i]["port"].is_string())
                at += " (" + expected[i]["port"].get<std::string>() + ")";
            std::string why = FirstDifference(expected[i], actual[i], at);
            if (!why.empty()) return why;
        }
        if (expected.size() != actual.size()) {
            const auto& longer = expected.size() > actual.size() ? expected : actual;
            const std::string extra = longer[n].dump();
            return both(path, std::to_string(expected.size()) + " items", std::to_string(actual.size()) + " items") +
                   " (first unmatched: " + extra + ")";
        }
    } else if (expected.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            const std::string at = path + (path.empty() ? "" : ".") + key;
            if (!actual.contains(key)) return both(at, value.dump(), "nothing");
            std::string why = FirstDifference(value, actual[key], at);
            if (!why.empty()) return why;
        }
        // The loop above finds keys that are missing or differ; this one finds keys only `actual`
        // has.
        for (const auto& [key, value] : actual.items())
            if (!expected.contains(key)) return both(path + (path.empty() ? "" : ".") + key, "nothing", value.dump());
    }
    return {};
}

} // namespace

NodeCases::NodeCases(std::string node) : nodes_{std::move(node)} {}

NodeCases::NodeCases(std::initializer_list<std::string> nodes) : nodes_(nodes) {}

NodeCases& NodeCases::AtCheckingLevel(int level)
{
    checkingLevel_ = level;
    return *this;
}

void NodeCases::Expect(const std::vector<Row>& rows) const
{
    // Needed this early because Wanted looks up templates before Evaluate gets a chance to load
    // the plug-in.
    EnsurePluginLoaded();
    for (const std::string& node : nodes_) {
        for (const Row& row : rows) {
            const std::string title = node + ", row \"" + row.name + "\"\n  inputs:   " + row.inputs;
            // Records a non-fatal failure at the row's own place in the test, so the remaining
            // rows and nodes still run.
            auto fail = [&](const std::string& why) {
                ADD_FAILURE_AT(row.where.file_name(), row.where.line()) << title << "\n" << why;
            };
            std::string expectedText = "a failed host assertion";
            Json wanted;
            if (!row.expected.assertionFails) {
                try {
                    wanted = Wanted(node, row.expected);
                } catch (const std::exception& e) {
                    fail(std::string("  the row does not fit the node: ") + e.what());
                    continue;
                }
                expectedText = wanted.dump();
            }
            Json actual;
            try {
                actual = Evaluate(node, row.inputs, checkingLevel_).ToJson(row.expected.exact);
            } catch (const Korvel::AssertionFailed& e) {
                // An expected assertion passes the row here. Any other exception fails it in the
                // next handler, even when an assertion was expected.
                if (!row.expected.assertionFails)
                    fail("  expected: " + expectedText + "\n  actual:   a failed host assertion: " + e.what());
                continue;
            } catch (const std::exception& e) {
                fail("  expected: " + expectedText + "\n  actual:   an exception: " + e.what());
                continue;
            }
            if (row.expected.assertionFails) {
                fail("  expected: " + expectedText + "\n  actual:   " + actual.dump());
                continue;
            }
            // Both sides are parsed again into the key-sorting type, so key order cannot cause a
            // mismatch, while the order of outputs and messages still counts.
            const nlohmann::json e = nlohmann::json::parse(wanted.dump()), a = nlohmann::json::parse(actual.dump());
            if (e.dump() != a.dump())
                fail("  expected: " + expectedText + "\n  actual:   " + actual.dump() + "\n  first difference at " +
                     FirstDifference(e, a, ""));
        }
    }
}

// ---- items passed on ----

std::vector<From> Positions(const char* port, std::initializer_list<std::size_t> positions)
{
    std::vector<From> origins;
    for (std::size_t p : positions) origins.push_back({port, p});
    return origins;
}

void ExpectPassThrough(const std::vector<PassThroughCase>& cases)
{
    for (const PassThroughCase& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.inputs);
        auto e = Evaluate(c.node, c.inputs);
        const auto& out = e.Output(c.output);
        // Stops the whole function on a mismatch, skipping later cases, because the loop below
        // indexes `origins` by output position. The items are proxy pointers, so EXPECT_EQ there
        // compares identity, not content.
        ASSERT_EQ(out.size(), c.origins.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], e.Input(c.origins[i].port).at(c.origins[i].index)) << "item " << i;
    }
}

// ---- in process ----

InProcess::InProcess() { EnsurePluginLoaded(); }

const Korvel::Runtime::Outcome& InProcess::Run(const char* node, const std::vector<Korvel::Runtime::Port>& inputs)
{
    // Replaces the previous outcome, so references obtained from an earlier Run or Output must not
    // be used afterwards. The evaluation itself is shared by every Run of this object.
    outcome = evaluation.Run(Korvel::UString(node), inputs);
    return outcome;
}

const Korvel::Runtime::Values& InProcess::Output(std::string_view port) const
{
    return PortValues(outcome.outputs, port, "output");
}

std::vector<Korvel::Rule::ObjectProxy*> InProcess::Chain(std::size_t depth, Korvel::Rule::ObjectProxy* leaf)
{
    std::vector<Korvel::Rule::ObjectProxy*> chain(depth + 1);
    chain[depth] = leaf;
    // Builds from the inside out, since each list needs its item to exist. With depth 2, chain[2]
    // is the leaf, chain[1] a list holding it and chain[0] a list holding chain[1]; depth 0 gives
    // just the leaf.
    for (std::size_t d = depth; d-- > 0;) chain[d] = evaluation.List({chain[d + 1]});
    return chain;
}

Korvel::Runtime::Port PortOf(const char* name, Korvel::Runtime::Values values)
{
    return {Korvel::UString(name), std::move(values)};
}

std::string Nested(std::size_t depth, std::string_view leaf)
{
    // Nested(2, "1") gives [[1]]. No recursion is involved, so a large depth costs only text
    // length.
    std::string text(depth, '[');
    text += leaf;
    text.append(depth, ']');
    return text;
}

} // namespace ordwyn::test

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ordwyn::test {

namespace {
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

CommandResult RunCommand(const std::string& arguments, const std::string& input, const std::string& workingDir)
{
    // A writable array, because mkdtemp replaces the X characters in place with the unique name.
    char dir[] = "/tmp/ordwyn-test-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    std::string base(dir);
    {
        // The temporary stream closes at the end of this statement, so the input is fully written
        // before the shell opens it.
        std::ofstream(base + "/in", std::ios::binary) << input;
    }
    // The redirections use absolute paths, so changing directory does not affect them. `arguments`
    // is pasted in unquoted and split by the shell, so callers must quote where needed.
    std::string command = (workingDir.empty() ? "" : "cd '" + workingDir + "' && ") + ORDWYN_COMMAND_PATH + " " + arguments + " <" + base + "/in >" + base +
                          "/out 2>" + base + "/err";
    int raw = std::system(command.c_str());
    // A death by signal is reported as 128 plus its number, so signal 9 gives 137. Both files are
    // read here, before the directory is removed.
    CommandResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(base + "/out"),
                         Slurp(base + "/err")};
    std::filesystem::remove_all(base);
    return result;
}

std::vector<std::string> ExampleDocuments()
{
    std::vector<std::string> files;
    for (const char* folder : {"/examples/nodes", "/examples/graphs"}) {
        std::filesystem::path dir = std::string(ORDWYN_SOURCE_DIR) + folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string name = entry.path().string();
            // Keeps "a.json" but not "a.expected.json", which also ends in ".json".
            if (name.ends_with(".json") && !name.ends_with(".expected.json")) files.push_back(name);
        }
    }
    // Directory iteration has no set order; sorting by full path makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace ordwyn::test
