// Where each value of a run came from, and the node a host failure stopped in.
#include "Harness.h"

#include "Korvel/Documents/Runner.h"
#include "Korvel/Documents/Trace.h"

#include "Korvel/Checking.h"

#include <nlohmann/json.hpp>

using namespace ordwyn::test;

namespace {

// A nested list typed in, passed on reversed, flattened (whose input and
// output ports share a name), counted; a graph input passed on.
const char kPassing[] = R"({
  "inputs": {"extra": [9, [7, 8]]},
  "nodes": {
    "rev": {"node": "ReverseList", "inputs": {"List": [[2, 3], 1]}},
    "flat": {"node": "FlattenList", "inputs": {"List": {"from": "rev.ReversedList"}, "Level": 1}},
    "len": {"node": "ListLength", "inputs": {"List": {"from": "flat.List"}}},
    "given": {"node": "ReverseList", "inputs": {"List": {"input": "extra"}}}
  }})";

// Starts from the default settings and switches on only the trace, so a test can add a format, a
// selection or a memory limit to the copy it gets.
ordwyn::RunSettings Traced()
{
    ordwyn::RunSettings settings;
    settings.trace = true;
    return settings;
}

} // namespace

TEST(Trace, EachOutputValueNamesTheFirstPlaceItWasSeen)
{
    EnsurePluginLoaded();
    ordwyn::RunResult run = ordwyn::RunDocument(std::string_view(kPassing), Traced());
    auto printed = nlohmann::json::parse(run.Text());
    // Each key is a place in an output and each value the earliest place that same value was seen.
    // Reversing [[2, 3], 1] gives [1, [2, 3]], so the 3 at rev.ReversedList[1][1] was typed at
    // rev.inputs.List[0][1]. Flattening gives [1, 2, 3], and flat.List[2] leads straight back to
    // that typed 3, not to rev's output in between. The length exists nowhere before len makes it,
    // so it names itself.
    nlohmann::json expected = {
        {"rev.ReversedList[0]", "rev.inputs.List[1]"},
        {"rev.ReversedList[1]", "rev.inputs.List[0]"},
        {"rev.ReversedList[1][0]", "rev.inputs.List[0][0]"},
        {"rev.ReversedList[1][1]", "rev.inputs.List[0][1]"},
        {"flat.List[0]", "rev.inputs.List[1]"},
        {"flat.List[1]", "rev.inputs.List[0][0]"},
        {"flat.List[2]", "rev.inputs.List[0][1]"},
        {"len.Length[0]", "len.Length[0]"},
        {"given.ReversedList[0]", "inputs.extra[1]"},
        {"given.ReversedList[0][0]", "inputs.extra[1][0]"},
        {"given.ReversedList[0][1]", "inputs.extra[1][1]"},
        {"given.ReversedList[1]", "inputs.extra[0]"},
    };
    EXPECT_EQ(printed["trace"], expected);
    // In evaluation order, depth first, beside the outputs.
    std::string text = run.Text();
    // Order is checked on the raw text because nlohmann::json sorts object keys when it parses, so
    // the comparison above can't see it. That comparison also proves the right-hand keys are
    // present, which matters here: a missing one would give npos and let these pass.
    EXPECT_LT(text.find("\"nodes\""), text.find("\"trace\""));
    EXPECT_LT(text.find("\"rev.ReversedList[1][1]\""), text.find("\"flat.List[0]\""));

    // The same answer from the values, for callers that hold them.
    const ordwyn::Trace* trace = run.GetTrace();
    ASSERT_NE(trace, nullptr);
    const auto& flat = run.Find("flat")->outcome.outputs.at(0).values;
    const auto& rev = run.Find("rev")->outcome.outputs.at(0).values;
    // Stops the test here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(trace->Find(flat[0])->kind, ordwyn::Origin::Kind::Typed);
    // Compares the pointers, not the contents: the 1 that leaves the flattening must share one
    // origin entry with the 1 that leaves the reversal.
    EXPECT_EQ(trace->Find(flat[0]), trace->Find(rev[0]));
    EXPECT_EQ(trace->Find(run.Find("len")->outcome.outputs.at(0).values.at(0))->kind, ordwyn::Origin::Kind::Made);
    // The extra input [9, [7, 8]] reverses to [[7, 8], 9], so item 1 is the 9 that came in through
    // the graph input.
    EXPECT_EQ(trace->Find(run.Find("given")->outcome.outputs.at(0).values.at(1))->kind, ordwyn::Origin::Kind::Input);
    // A value from another evaluation was never seen by this run, so the lookup gives null;
    // callers must test for that before they read the kind.
    Korvel::Runtime::Evaluation other;
    EXPECT_EQ(trace->Find(other.Integer(1)), nullptr);

    // Without the setting: no trace, and the result as before.
    ordwyn::RunResult plain = ordwyn::RunDocument(std::string_view(kPassing));
    EXPECT_EQ(plain.GetTrace(), nullptr);
    EXPECT_FALSE(nlohmann::json::parse(plain.Text()).contains("trace"));
}

TEST(Trace, SingleNodeDocumentsAndWhatATraceCannotGoWith)
{
    EnsurePluginLoaded();
    // Splitting at 1 gives [[1]] and [2, 3]. List1[0] is the new list, List1[0][0] the typed [1]
    // and List1[0][0][0] the 1 inside it. With no named node, places start at the port or at
    // "inputs".
    const char single[] = R"({"node": "SplitList", "inputs": {"List": [[1], 2, 3], "SplitIndex": 1}})";
    auto printed = nlohmann::json::parse(ordwyn::RunDocument(std::string_view(single), Traced()).Text());
    // The halves are lists made new, of the items typed in.
    EXPECT_EQ(printed["trace"], (nlohmann::json{{"List1[0]", "List1[0]"},
                                                {"List1[0][0]", "inputs.List[0]"},
                                                {"List1[0][0][0]", "inputs.List[0][0]"},
                                                {"List2[0]", "List2[0]"},
                                                {"List2[0][0]", "inputs.List[1]"},
                                                {"List2[0][1]", "inputs.List[2]"}}));
    ASSERT_TRUE(printed.contains("outputs"));

    // A trace is refused together with the tree format or with a selected output, each tried alone
    // so that neither hides the other.
    ordwyn::RunSettings tree = Traced(), select = Traced();
    tree.format = ordwyn::Format::Tree;
    select.select = "List1";
    EXPECT_THROW(ordwyn::RunDocument(std::string_view(single), tree), std::invalid_argument);
    EXPECT_THROW(ordwyn::RunDocument(std::string_view(single), select), std::invalid_argument);
}

TEST(Trace, CountsAgainstTheMemoryLimitWhenPrinted)
{
    EnsurePluginLoaded();
    // One list held 100000 times: a few values, but a place for each.
    const char shared[] =
        R"({"nodes": {"r": {"node": "ResizeList", "inputs": {"List": [[[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]]], "NewSize": 100000}}}})";
    ordwyn::RunSettings settings = Traced();
    settings.memoryLimit = 16 << 20;
    ordwyn::RunResult run = ordwyn::RunDocument(std::string_view(shared), settings);
    // The repeated item is [[1, ..., 10]]: two lists and ten numbers, 12 distinct values however
    // often it is held.
    EXPECT_LE(run.GetTrace()->size(), 20u); // each list walked once
    // Printing writes a line for each place instead, about 12 for each of the 100000 copies, or
    // 1.2 million, and that passes the 16 MiB limit.
    EXPECT_THROW(run.Text(), ordwyn::OutOfMemory);
    settings.trace = false;
    // The same document under the same limit prints without the trace, which shows that the
    // trace's places, not the outputs, used up the memory.
    EXPECT_NO_THROW(ordwyn::RunDocument(std::string_view(shared), settings).Text());
}

TEST(HostFailure, NamesTheNodeThatWasRunning)
{
    EnsurePluginLoaded();
    const std::string two = R"({"nodes": {"first": {"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": 2}},
                                         "second": {"node": "NODE", "inputs": {"List": {"from": "first.outputList"}, INPUTS}}}})";
    // Fills the two placeholders in a copy of the template. The search is case-sensitive, so the
    // "node" and "inputs" keys are left alone.
    auto graph = [&](const std::string& node, const std::string& inputs) {
        std::string text = two;
        text.replace(text.find("NODE"), 4, node);
        text.replace(text.find("INPUTS"), 6, inputs);
        return text;
    };
    // An empty node means the failure names none, either because the document is a single unnamed
    // node or because every node had finished before printing failed.
    struct Row {
        std::string document;
        ordwyn::RunSettings settings;
        bool trace;     // with a trace, which follows the run too
        bool printing;  // the failure comes from Text(), after every node ran
        const char* node;
        const char* text; // FailureText
    } rows[] = {
        {graph("ResizeList", R"("NewSize": 100000000)"), {}, false, false, "second",
         "out of memory in node \"second\": the evaluation needs more than its limit of 1 MiB"},
        {graph("ResizeList", R"("NewSize": 100000000)"), {}, true, false, "second", "out of memory in node \"second\": "},
        {R"({"nodes": {"first": {"node": "ReverseList", "inputs": {"List": [1, 2]}},
                       "second": {"node": "DemoteList", "inputs": {"List": {"from": "first.ReversedList"}}}}})",
         {}, false, false, "second", "assertion failed in "},
        {R"({"node": "ResizeList", "inputs": {"List": [1], "NewSize": 100000000}})", {}, false, false, "",
         "out of memory: the evaluation needs more than its limit of 1 MiB"},
        {R"({"nodes": {"r": {"node": "ResizeList", "inputs": {"List": [[[1, 2, 3, 4, 5, 6, 7, 8]]], "NewSize": 100000}}}})",
         {}, false, true, "",
         "out of memory: the result needs more than the evaluation's limit of 1 MiB to print"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.document);
        // Must agree with the "1 MiB" in the expected texts. In the printing row, each copy of
        // [[1, ..., 8]] takes at least 19 characters, so 100000 copies need about 1.9 million,
        // more than the 1048576 bytes allowed.
        row.settings.memoryLimit = 1 << 20;
        row.settings.trace = row.trace;
        // Only the row that expects a failed assertion runs with checking raised.
        if (std::string(row.text).starts_with("assertion")) row.settings.checkingLevel = 1;
        try {
            ordwyn::RunResult run = ordwyn::RunDocument(std::string_view(row.document), row.settings);
            // Getting this far means the run succeeded, which is right only for a row whose
            // failure comes from Text().
            EXPECT_TRUE(row.printing) << "the run itself failed";
            (void)run.Text();
            ADD_FAILURE() << "no failure";
        } catch (const ordwyn::HostFailure& e) {
            EXPECT_EQ(e.node, row.node);
            // Position 0 makes this a prefix match, so a row may give just the start of the
            // message.
            EXPECT_EQ(ordwyn::FailureText(e).find(row.text), 0u) << ordwyn::FailureText(e);
        }
    }
    // This is global state, so it goes back to 0 for tests that run later in the same process.
    MACH__checking_level = 0;
    // A failure without a colon in its text names its node at the end.
    ordwyn::TimeLimitExceeded late("time limit exceeded");
    late.node = "x";
    EXPECT_EQ(ordwyn::FailureText(late), "time limit exceeded in node \"x\"");
}

TEST(HostFailure, TheCommandNamesTheNodeAndPrintsTheTrace)
{
    const char graph[] = R"({"nodes": {"a": {"node": "ReverseList", "inputs": {"List": [1, 2]}},
                                       "b": {"node": "ResizeList", "inputs": {"List": {"from": "a.ReversedList"}, "NewSize": 100000000}}}})";
    CommandResult failed = RunCommand("run - --max-memory 8M", graph);
    // Status 1 is a document that failed while running; the refused option pairs below give 2.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "ordwyn: out of memory in node \"b\": the evaluation needs more than its limit of 8 MiB\n");

    CommandResult traced = RunCommand("run - --trace", R"({"node": "ReverseList", "inputs": {"List": [1, 2]}})");
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(nlohmann::json::parse(traced.out)["trace"],
              (nlohmann::json{{"ReversedList[0]", "inputs.List[1]"}, {"ReversedList[1]", "inputs.List[0]"}}));
    for (const char* refused : {"run - --trace --format tree", "run - --trace --select ReversedList"}) {
        CommandResult r = RunCommand(refused, R"({"node": "ReverseList", "inputs": {"List": [1, 2]}})");
        EXPECT_EQ(r.status, 2) << refused;
        // The message has to name the option that caused the refusal.
        EXPECT_NE(r.err.find("--trace"), std::string::npos) << r.err;
    }
}
