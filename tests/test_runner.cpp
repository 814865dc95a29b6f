// The runner as a library, graph inputs and the scripting options of `run`.
#include "Harness.h"

#include "Korvel/Documents/Runner.h"

#include "Korvel/Checking.h"

#include <fstream>
#include <sstream>

using namespace ordwyn::test;

namespace {

// Returns the path so that a test can put it on a command line. A second call with the same name
// overwrites the first file, so files needed together must have different names.
std::string TempFile(const std::string& name, const std::string& text)
{
    std::string path = testing::TempDir() + name;
    // Binary mode writes the text byte for byte, without newline translation. The stream is a
    // temporary and closes at the end of this statement, so the file is complete before its path
    // is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Three nodes fed by one named input: duplicates removed, then every second
// item culled, then counted; "ui" objects at both levels.
const char kWords[] = R"({
  "inputs": {"words": ["b", "a", "b", "c"], "every": {"required": true}},
  "ui": {"zoom": 1.5},
  "nodes": {
    "distinct": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"input": "words"}}, "ui": {"x": 10, "y": 20}},
    "culled": {"node": "CullN", "inputs": {"listBase": {"from": ["distinct.ListOutput", {"input": "words"}]},
                                           "frequency": {"input": "every"}}},
    "count": {"node": "ListLength", "inputs": {"List": {"from": "culled.outputList"}}}
  }})";

// Lets a table row state its settings inline: the lambda changes a fresh object, so whatever it
// does not mention keeps its default and nothing carries over between rows.
template <class Set> ordwyn::RunSettings With(Set set)
{
    ordwyn::RunSettings settings;
    set(settings);
    return settings;
}

} // namespace

TEST(Runner, AnEmbedderRunsAGraphOnValuesOfItsOwn)
{
    EnsurePluginLoaded();
    // What an embedder writes: read the graph once, feed it values, read values back.
    ordwyn::Graph graph = ordwyn::ReadGraph(ordwyn::Parse(kWords));
    Korvel::Runtime::Evaluation evaluation;
    // The first and third words have equal text but are separate proxies, which lets the pointer
    // checks below tell which of them came through.
    Korvel::Runtime::Values words{evaluation.String("x"), evaluation.String("y"), evaluation.String("x")};
    // RemoveDuplicates keeps words[0] and words[1]. CullN then reads those two followed by the
    // three original words, five values in all, and with a frequency of 2 it drops the second and
    // the fourth. What is left is words[0] from the first wire, then words[0] and words[2] from
    // the graph input.
    auto results = ordwyn::RunGraph(evaluation, graph, {{"words", words}, {"every", {evaluation.Integer(2)}}});
    // The results are read by position from here on, 1 for "culled" and 2 for "count", so their
    // number is made sure of first.
    ASSERT_EQ(results.size(), 3u);
    const auto& culled = results[1].outcome.outputs.at(0).values; // x y x y x: every second dropped
    ASSERT_EQ(culled.size(), 3u);
    // The very values given come out: nothing copied on the way.
    EXPECT_EQ(culled[0], words[0]);
    EXPECT_EQ(culled[1], words[0]);
    EXPECT_EQ(culled[2], words[2]);
    EXPECT_EQ(results[2].outcome.outputs.at(0).values.at(0)->ReadInteger(), 3);

    // The editor's "ui" objects are kept for it.
    EXPECT_EQ(graph.ui, ordwyn::Parse(R"({"zoom": 1.5})"));
    EXPECT_EQ(graph.FindNode("distinct")->ui, ordwyn::Parse(R"({"x": 10, "y": 20})"));
}

TEST(Runner, TheReadmeExampleRunsAsWritten)
{
    EnsurePluginLoaded(); // the example's first line, Plugin plugin(PATH)
    std::ostringstream cout;
    // From here on as the README has it, with std::cout as `cout`.
    ordwyn::Graph graph = ordwyn::ReadGraph(ordwyn::Parse(R"({
      "inputs": {"words": {"required": true}},
      "nodes": {"distinct": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"input": "words"}}},
                "reversed": {"node": "ReverseList", "inputs": {"List": {"from": "distinct.ListOutput"}}},
                "count": {"node": "ListLength", "inputs": {"List": {"from": "reversed.ReversedList"}}}}})"));
    Korvel::Runtime::Evaluation evaluation;
    Korvel::Runtime::Values words{evaluation.String("b"), evaluation.String("a"), evaluation.String("b")};
    // The loop prints how many values a port holds, not the values. That is why count.Length shows
    // 1 although the length it carries is 2.
    for (const ordwyn::NodeResult& node : ordwyn::RunGraph(evaluation, graph, {{"words", words}}))
        for (const Korvel::Runtime::Port& output : node.outcome.outputs)
            cout << node.id << "." << output.name.str() << " has " << output.values.size() << "\n";
    EXPECT_EQ(cout.str(), "distinct.ListOutput has 2\nreversed.ReversedList has 2\ncount.Length has 1\n");
}

TEST(Runner, RunDocumentGivesOutcomesAndTheirText)
{
    EnsurePluginLoaded();
    ordwyn::RunSettings settings;
    // "words" keeps its default b, a, b, c. Without duplicates that is b, a, c, and with the
    // original list after it there are seven values. A frequency of 3 drops the third and the
    // sixth, which leaves b, a, b, a, c and a count of 5.
    settings.inputs["every"] = ordwyn::Parse("3");
    ordwyn::RunResult result = ordwyn::RunDocument(std::string_view(kWords), settings);
    EXPECT_FALSE(result.single);
    EXPECT_FALSE(result.HasErrors());
    ASSERT_NE(result.Find("count"), nullptr);
    EXPECT_EQ(result.Find("count")->outcome.outputs.at(0).values.at(0)->ReadInteger(), 5);
    // Nothing was selected, so there is no selected port, and Text gives the whole document below.
    // Once select is set, Text gives just the values of that port.
    EXPECT_EQ(result.Selected(), nullptr);
    EXPECT_EQ(Canonical(result.Text()), Canonical(R"({"nodes": {
        "distinct": {"outputs": [{"port": "ListOutput", "values": ["b", "a", "c"]}], "messages": []},
        "culled": {"outputs": [{"port": "outputList", "values": ["b", "a", "b", "a", "c"]}], "messages": []},
        "count": {"outputs": [{"port": "Length", "values": [5]}], "messages": []}}})"));

    settings.select = "culled.outputList";
    EXPECT_EQ(ordwyn::RunDocument(std::string_view(kWords), settings).Text(), R"(["b","a","b","a","c"])");
    // Text as a C string or a std::string picks the text form, not the parsed one.
    const char* cText = kWords;
    EXPECT_EQ(ordwyn::RunDocument(cText, settings).Text(), R"(["b","a","b","a","c"])");
    EXPECT_EQ(ordwyn::RunDocument(std::string(kWords), settings).Text(), R"(["b","a","b","a","c"])");
    // The cast picks the C string overload. A null pointer must be refused as a bad document, not
    // read.
    EXPECT_THROW(ordwyn::RunDocument(static_cast<const char*>(nullptr)), ordwyn::BadDocument);
    ordwyn::RunSettings one;
    // A single-node document has no node ids, so the port name stands alone here, unlike
    // "culled.outputList" above.
    one.select = "outputList";
    ordwyn::RunResult single = ordwyn::RunDocument(
        std::string_view(R"({"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": -1}})"), one);
    EXPECT_TRUE(single.single);
    // A negative frequency is an error reported by the node, which the result carries as a
    // message. It does not make RunDocument throw.
    EXPECT_TRUE(single.HasErrors());
    ASSERT_NE(single.Selected(), nullptr);
    EXPECT_EQ(single.Text(), "[]"); // an output the node did not add
}

TEST(Runner, EachKindOfFailureHasItsOwnException)
{
    EnsurePluginLoaded();
    enum Kind { Bad, Host, Memory, Time };
    // The rows provoke each failure through settings where they can. The DemoteList row has no
    // pattern, which trips an assertion at checking level 1. The ResizeList row asks for ten
    // million entries under a limit of 1 << 20 = 1048576 bytes, less than one byte per entry. The
    // ListLength row has one nanosecond to run.
    struct Row {
        const char* document;
        ordwyn::RunSettings settings;
        Kind kind;
        const char* says;
    } rows[] = {
        {"{\"node\": ", {}, Bad, "malformed JSON"},
        {R"({"node": "CullN", "inputs": {"listBase": [1], "frequency": 1}})", With([](auto& s) { s.select = "nope"; }),
         Bad, "has no output port 'nope'"},
        {kWords, {}, Bad, "'every' has no default"},
        {kWords, With([](auto& s) { s.inputs = {{"every", 1}, {"extra", 1}}; }), Bad, "declares no input 'extra'"},
        {R"({"node": "DemoteList", "inputs": {"List": [1, 2]}})", With([](auto& s) { s.checkingLevel = 1; }), Host,
         "iPartitionCompositeProxy"},
        {R"({"node": "ResizeList", "inputs": {"List": [1, 2, 3], "NewSize": 10000000}})",
         With([](auto& s) { s.memoryLimit = 1 << 20; }), Memory, "out of memory"},
        {R"({"node": "ListLength", "inputs": {"List": [1]}})",
         With([](auto& s) { s.timeLimit = std::chrono::nanoseconds(1); }), Time, "time limit exceeded"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.document);
        std::string what;
        // Bad is merely a starting value. If nothing is thrown, ADD_FAILURE reports it, and the
        // empty text then fails the search for row.says too, so a Bad row can't pass by accident.
        Kind kind = Bad;
        try {
            ordwyn::RunDocument(std::string_view(row.document), row.settings);
            ADD_FAILURE() << "no exception";
        } catch (const ordwyn::BadDocument& e) {
            kind = Bad, what = e.what();
        } catch (const ordwyn::OutOfMemory& e) {
            kind = Memory, what = e.what();
        } catch (const ordwyn::TimeLimitExceeded& e) {
            kind = Time, what = e.what();
        } catch (const ordwyn::HostFailure& e) {
            kind = Host, what = e.what();
        }
        EXPECT_EQ(kind, row.kind);
        EXPECT_NE(what.find(row.says), std::string::npos) << what;
    }
    // The checking level is a global and one row asks for level 1. Setting it back to 0 keeps
    // assertions out of the tests that run later in this process.
    MACH__checking_level = 0;
}

TEST(GraphInputs, DefaultsValuesAndRefusals)
{
    std::string graph = TempFile("words.json", kWords);
    std::string file = TempFile("every.json", "[4]");
    // The default words give seven values at CullN: b, a, c and then b, a, b, c. With every=2
    // three are dropped and 4 remain; with the 4 from the file one is dropped and 6 remain. The
    // value [[1, 2]] is one list, which arrives twice, and a frequency of 9 drops neither.
    struct Row {
        std::string args;
        int status;
        const char* says; // the count node's value, or the text on standard error
    } rows[] = {
        {"--input every=2", 0, "[4]"},
        {"--input every=@" + file, 0, "[6]"},
        {"--input every=2 --input 'words=[\"x\"]'", 0, "[1]"}, // x x: one dropped
        {"--input 'words=[[1, 2]]' --input every=9", 0, "[2]"}, // one value, a list, twice
        {"", 2, "the graph input 'every' has no default"},
        {"--input every=2 --input other=1", 2, "declares no input 'other'"},
        {"--input every=[", 2, "--input every: malformed JSON"},
        {"--input every", 2, "--input takes NAME=JSON"},
        {"--input every=1 --input every=2", 2, "given twice"},
        {"--input every=@/nonexistent/every.json", 2, "cannot read \"/nonexistent/every.json\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // The single quotes in some rows keep JSON with spaces and double quotes together as one
        // argument.
        CommandResult r = RunCommand("run " + graph + " --select count.Length " + row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        // A refused run explains itself on standard error and a successful one prints its value on
        // standard output, so the status picks the stream to search.
        EXPECT_NE((row.status ? r.err : r.out).find(row.says), std::string::npos) << r.out << r.err;
    }
}

TEST(GraphInputs, BadDeclarationsAndUses)
{
    struct Row {
        const char* document;
        const char* says;
    } rows[] = {
        {R"({"inputs": {"a": 1}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"input": "b"}}}}})",
         "nodes.n.inputs.List: the graph declares no input 'b'"},
        {R"({"inputs": {"a": 1}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"from": ["a", {"input": "a"}]}}}}})",
         "a wire is \"ID.PORT\""},
        {R"({"inputs": {"a": {"required": false}}, "nodes": {"n": {"node": "ListLength"}}})", "{\"required\": true}"},
        {R"({"inputs": [1], "nodes": {"n": {"node": "ListLength"}}})", "inputs: a graph's inputs are an object"},
        {R"({"inputs": {"a": 1}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"input": 3}}}}})",
         "takes the name of a graph input"},
        {R"({"node": "ListLength", "inputs": {"List": {"input": "a"}}})", "wires need a graph document"},
        {R"({"ui": [1], "nodes": {"n": {"node": "ListLength"}}})", "the document: \"ui\" must be an object"},
        {R"({"nodes": {"n": {"node": "ListLength", "ui": 3}}})", "nodes.n: \"ui\" must be an object"},
        {R"({"nodes": {"n": {"node": "ListLength", "layout": {}}}})", "nodes.n: unknown key \"layout\""},
        {R"({"nodes": {"n": {"node": "ListLength"}}, "layout": {}})", "unknown key \"layout\""},
        {R"({"node": "ListLength", "layout": {}})", "unknown key \"layout\""},
        // A bad literal is refused before any node runs, with a default too.
        {R"({"inputs": {"a": [{"bad": 1}]}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"input": "a"}}}}})",
         "inputs.a[0]: an object value must be"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        CommandResult r = RunCommand("run -", row.document);
        EXPECT_EQ(r.status, 2);
        // A refusal must leave standard output empty, so that a script reading it can't take a
        // partial result for a real one.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // "ui" is ignored by the run: a single-node document with one prints as without.
    CommandResult ui = RunCommand("run -", R"({"node": "ListLength", "inputs": {"List": [1]}, "ui": {"x": 1}})");
    EXPECT_EQ(ui.status, 0) << ui.err;
    EXPECT_EQ(Canonical(ui.out), Canonical(R"({"outputs": [{"port": "Length", "values": [1]}], "messages": []})"));
}

TEST(Scripting, SelectFailOnErrorAndUpstreamErrors)
{
    // bad reports an error; its consumers, directly or not, say so.
    const char graph[] = R"({"nodes": {
        "bad": {"node": "CullN", "inputs": {"listBase": [1, 2], "frequency": -1}},
        "good": {"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": 2}},
        "warned": {"node": "ListItemV1", "inputs": {"list": ["a"], "Index": [4], "IsWrap": false}},
        "direct": {"node": "ListLength", "inputs": {"List": {"from": ["good.outputList", "bad.outputList"]}}},
        "indirect": {"node": "ListEmpty", "inputs": {"List": {"from": "direct.Length"}}},
        "clean": {"node": "ListLength", "inputs": {"List": {"from": ["good.outputList", "warned.OutputItem"]}}}}})";
    // The node "bad" reports an error, yet the run itself succeeds: without --fail-on-error, node
    // errors do not change the exit status.
    CommandResult all = RunCommand("run -", graph);
    ASSERT_EQ(all.status, 0) << all.err;
    Json out = Json::parse(all.out);
    EXPECT_EQ(out["nodes"]["direct"]["upstreamErrors"], Json::parse(R"(["bad"])"));
    // "indirect" reads from "direct" alone, but the list names "bad", where the error arose, and
    // not the node in between.
    EXPECT_EQ(out["nodes"]["indirect"]["upstreamErrors"], Json::parse(R"(["bad"])"));
    // A node's own error is not an upstream one, so "bad" has no such key. Neither has "clean",
    // although it reads from "warned": a warning is not passed down as an error.
    for (const char* id : {"bad", "good", "warned", "clean"}) EXPECT_FALSE(out["nodes"][id].contains("upstreamErrors")) << id;

    // A null out means that standard output is not compared, while "" demands that it be empty.
    // The selected length is 2 because "good" keeps 1 and 3 and "bad" adds nothing. With
    // --fail-on-error the value is still printed, and the status turns to 3; a node with just a
    // warning leaves it at 0.
    struct Row {
        const char* document;
        const char* args;
        int status;
        const char* out;
    } rows[] = {
        {graph, "--select direct.Length", 0, "[2]\n"},
        {graph, "--select direct.Length --fail-on-error", 3, "[2]\n"},
        {graph, "--select bad.outputList", 0, "[]\n"},
        {R"({"node": "ListItemV1", "inputs": {"list": ["a"], "Index": [4], "IsWrap": false}})", "--fail-on-error", 0, nullptr},
        {R"({"node": "ListLength", "inputs": {"List": [1, 2]}})", "--select Length", 0, "[2]\n"},
        {graph, "--select direct", 2, ""},
        {graph, "--select nobody.Length", 2, ""},
        {graph, "--select direct.Count", 2, ""},
        {graph, "--select direct.Length --format tree", 2, ""},
        {R"({"node": "ListLength", "inputs": {"List": [1, 2]}})", "--select List", 2, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CommandResult r = RunCommand(std::string("run - ") + row.args, row.document);
        EXPECT_EQ(r.status, row.status) << r.err;
        if (row.out) {
            EXPECT_EQ(r.out, row.out);
        }
        // Status 2 marks a refused command. The message has to mention the selection, or the row
        // could pass on some unrelated refusal.
        if (row.status == 2) {
            EXPECT_NE(r.err.find("select"), std::string::npos) << r.err;
        }
    }
}

TEST(Scripting, ExactOutputReadsBackAsTheSameValues)
{
    const char values[] = R"([{"null": "Integer"}, {"null": "List"}, null, {"invalid": {"null": "String"}},
                              {"invalid": [1, {"null": "Boolean"}]}, 2.0, "s"])";
    // The default [0] is a placeholder that both runs replace with --input. ReverseList is used
    // because it moves values without changing them, and its effect is easy to undo.
    std::string document = std::string(R"({"inputs": {"v": [0]}, "nodes": {"pass": {"node": "ReverseList",)") +
                           R"( "inputs": {"List": {"input": "v"}}}}})";
    std::string graph = TempFile("exact.json", document);
    CommandResult first = RunCommand("run " + graph + " --exact --select pass.ReversedList --input 'v=" + values + "'");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, R"(["s",2.0,{"invalid":[1,{"null":"Boolean"}]},{"invalid":{"null":"String"}},null,{"null":"List"},{"null":"Integer"}])"
                         "\n");
    // Fed back, reversed again: the values given, typed nulls and marks kept.
    std::string again = TempFile("again.json", first.out);
    // The second run reverses the first run's output, so the original order returns and the result
    // can be compared with the given values directly. Anything that printing or reading loses,
    // such as the type of a null or an invalid mark, would show up as a difference.
    CommandResult second = RunCommand("run " + graph + " --exact --select pass.ReversedList --input v=@" + again);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Canonical(second.out), Canonical(values));
    // Without --exact a typed null prints as null.
    CommandResult plain = RunCommand("run " + graph + " --select pass.ReversedList --input 'v=[{\"null\": \"Integer\"}]'");
    EXPECT_EQ(plain.out, "[null]\n");
}
