// `ordwyn run --batch`: one result line per input line, in order, whatever
// the threads, and each line on its own.
#include "Harness.h"

#include <fstream>
#include <sstream>

using namespace ordwyn::test;

namespace {

// std::getline drops each newline, takes a last line that has none, and adds no empty line after a
// closing newline. So "a\nb" and "a\nb\n" both give two lines and an empty text gives none, while
// an empty line in the middle is kept and counted.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The list is fixed at 1 to 6, so a value is also its own position and the expected output follows
// from the frequency alone. The request holds no newline; the caller adds one.
std::string CullLine(int frequency)
{
    return R"({"node": "CullN", "inputs": {"listBase": [1, 2, 3, 4, 5, 6], "frequency": )" + std::to_string(frequency) +
           "}}";
}

} // namespace

TEST(Batch, LinesComeOutInInputOrderOnAnyNumberOfThreads)
{
    // Results that differ line by line, and lines that cost very different
    // times, so that a reordering would show.
    std::string batch;
    std::vector<std::string> expected;
    for (int i = 1; i <= 300; ++i) {
        int frequency = i % 7 + 1;
        if (i % 50 == 0) {
            batch += R"({"node": "ResizeList", "inputs": {"List": [1], "NewSize": 20000}})" "\n";
            expected.push_back("");
            continue;
        }
        batch += CullLine(frequency) + "\n";
        std::string values;
        // Works out the result without the program: every value whose position is a multiple of
        // the frequency goes. Frequency 3 leaves 1,2,4,5, and frequency 1 leaves an empty values
        // array.
        for (int v = 1; v <= 6; ++v)
            if (v % frequency != 0) values.append(values.empty() ? "" : ",").append(std::to_string(v));
        expected.push_back(R"({"outputs":[{"port":"outputList","values":[)" + values + R"(]}],"messages":[]})");
    }
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        CommandResult r = RunCommand(std::string("run --batch - -j ") + jobs, batch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto lines = Lines(r.out);
        // An assertion, since the loop below indexes expected by the output's line number.
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!expected[i].empty()) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
            else EXPECT_TRUE(lines[i].starts_with(R"({"outputs":[{"port":"List","values":[)")) << lines[i].substr(0, 80);
    }
}

TEST(Batch, ABadOrFailingLineGetsAnErrorLineAndTheOthersGoOn)
{
    const std::string good = CullLine(2);
    const std::string goodOut = R"({"outputs":[{"port":"outputList","values":[1,3,5]}],"messages":[]})";
    // The node refuses this frequency, yet the line is a well-formed request, so it gives a result
    // with a message and not an error line.
    const std::string nodeError = CullLine(-1);
    // With --fail-on-error each node error goes to standard error too, named by its line.
    const std::string kReason = "ordwyn: line 1: frequency: The cull frequency cannot be negative!\n";
    // Ten million elements under a limit of 16M leave less than two bytes for each, so the
    // evaluation has to run out.
    const std::string huge = R"({"node": "ResizeList", "inputs": {"List": [1, 2, 3], "NewSize": 10000000}})";
    // An entry of out is matched in one of three ways: as a part of the text if the output is an
    // error line, whole if it is a result, and not at all if it is empty and the line is a result.
    // A row without err demands that standard error stays empty, even when lines are refused.
    struct Row {
        const char* name;
        std::string input;
        std::string args;
        int status;
        std::vector<std::string> out; // a line, or the start of an error line's text
        std::string err = "";
    } rows[] = {
        {"all good, last line without a newline", good + "\n" + good, "", 0, {goodOut, goodOut}},
        {"no lines", "", "", 0, {}},
        {"a malformed and an empty line", good + "\n{\"node\":\n\n" + good + "\r\n", "", 2,
         {goodOut, "bad document: malformed JSON", "bad document: malformed JSON", goodOut}},
        {"an unknown node", "{\"node\": \"Nope\"}\n" + good + "\n", "", 2, {"unknown node 'Nope'", goodOut}},
        {"a node error is a result", nodeError + "\n" + good + "\n", "", 0, {"", goodOut}},
        {"a node error with --fail-on-error", nodeError + "\n" + good + "\n", "--fail-on-error", 3, {"", goodOut}, kReason},
        {"a bad line outranks a node error", nodeError + "\n[\n", "--fail-on-error", 2, {"", "bad document:"}, kReason},
        {"--fail-on-error reasons whatever --select prints", good + "\n" + nodeError + "\n",
         "--fail-on-error --select outputList", 3, {"[1,3,5]", "[]"},
         "ordwyn: line 2: frequency: The cull frequency cannot be negative!\n"},
        {"out of memory on one line", huge + "\n" + good + "\n", "--max-memory 16M", 1,
         {"out of memory: the evaluation needs more", goodOut}},
        {"a line longer than the memory limit", "[" + std::string(2 << 20, ' ') + "1]\n" + good + "\n", "--max-memory 1M", 1,
         {"out of memory: the line is longer", goodOut}},
        {"select on every line", good + "\n" + good + "\n", "--select outputList", 0, {"[1,3,5]", "[1,3,5]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandResult r = RunCommand("run --batch - -j 2 " + row.args, row.input);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.err, row.err);
        auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), row.out.size()) << r.out.substr(0, 400);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Json line = Json::parse(lines[i]);
            // A selected output is a bare array without an "error" key, so it falls through to the
            // exact comparison.
            if (line.contains("error")) {
                // Lines count from 1, and an empty input line counts too: in the malformed row the
                // empty third line must report 3.
                EXPECT_EQ(line["line"], i + 1);
                EXPECT_NE(line["error"].get<std::string>().find(row.out[i]), std::string::npos) << lines[i];
                // The keys are "error" and "line" and nothing else, so an error line carries no
                // outputs.
                EXPECT_EQ(line.size(), 2u);
            } else if (!row.out[i].empty()) {
                EXPECT_EQ(lines[i], row.out[i]);
            }
        }
    }
}

TEST(Batch, GraphLinesGiveInputs)
{
    std::string graph = testing::TempDir() + "batch-graph.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(graph) << R"({"inputs": {"items": [1, 2, 3], "every": {"required": true}},
        "nodes": {"cull": {"node": "CullN", "inputs": {"listBase": {"input": "items"}, "frequency": {"input": "every"}}}}})";
    // In order: the default items, both inputs given, the required input left out, an undeclared
    // input, a line that is no object, and a frequency that drops everything.
    const std::string input = "{\"every\": 2}\n"
                              "{\"every\": 3, \"items\": [5, 6, 7, 8]}\n"
                              "{\"items\": [1]}\n"
                              "{\"other\": 1, \"every\": 1}\n"
                              "[2]\n"
                              "{\"every\": 1}\n";
    CommandResult r = RunCommand("run --batch - --select cull.outputList --graph " + graph, input);
    // Three lines are refused, which sets the status, but all six still print.
    EXPECT_EQ(r.status, 2) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "[1,3]");
    EXPECT_EQ(lines[1], "[5,6,8]");
    EXPECT_NE(lines[2].find("'every' has no default"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("declares no input 'other'"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("an object from input name to values"), std::string::npos) << lines[4];
    // Even an empty result takes up a line, so output lines keep matching input lines.
    EXPECT_EQ(lines[5], "[]");

    // --input gives every line a value, which a line may override.
    CommandResult given = RunCommand("run --batch - --select cull.outputList --input every=3 --graph " + graph,
                                     "{}\n{\"every\": 2}\n");
    // The empty object falls back on 3 and gives 1,2; the second line's own 2 wins and gives 1,3.
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "[1,2]\n[1,3]\n");
}

TEST(Batch, UsageErrors)
{
    // The second field is a part of the message, not the whole of it.
    struct Row {
        const char* args;
        const char* says;
    } rows[] = {
        {"run --batch /nonexistent/batch.jsonl", "cannot read \"/nonexistent/batch.jsonl\""},
        {"run some.json --batch -", "give FILE or --batch, not both"},
        {"run - --graph g.json", "--graph goes with --batch"},
        {"run --batch - --graph /nonexistent/graph.json", "cannot read \"/nonexistent/graph.json\""},
        {"run --batch - -j x", "jobs"},
        {"run --batch - -j 5000", "--jobs takes 1 to 1024"},
        {"run - -j 2", "--jobs goes with --batch"},
        {"run --batch - --format tree", "leave out --format tree"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CommandResult r = RunCommand(row.args, "");
        EXPECT_EQ(r.status, 2);
        // The command must refuse before it prints any result.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}
