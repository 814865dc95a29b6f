// The `ordwyn` command end to end: what it prints and how it exits.
#include "Harness.h"
#include "Korvel/Documents/Catalogue.h"

#include <fstream>

using namespace ordwyn::test;

namespace {
// Three items: the nested list counts as one and the null counts too, hence the length 3 expected
// below.
const char kGood[] = R"({"node": "ListLength", "inputs": {"List": [1, [2, 3], null]}})";

std::string TempFile(const std::string& name, const std::string& text)
{
    std::string path = testing::TempDir() + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command opens it. Binary mode keeps line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}
} // namespace

TEST(Command, EvaluatesADocumentFromAFileOrStandardInput)
{
    const std::string expected = R"({"outputs": [{"port": "Length", "values": [3]}], "messages": []})";
    for (const std::string& args : {std::string("run -"), "run " + TempFile("good.json", kGood)}) {
        SCOPED_TRACE(args);
        CommandResult r = RunCommand(args, kGood);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Canonical(r.out), Canonical(expected));
        EXPECT_EQ(r.err, "");
    }
}

TEST(Command, OneGoodDocumentPerFrameNode)
{
    // Only direct children that are lists are counted, so `[[1], 2, [[3]]]` gives 2. An empty list
    // gives no output port at all, not a count of 0.
    struct Row {
        const char* document;
        const char* out;
    } rows[] = {
        {R"({"node": "ListEmpty", "inputs": {"List": []}})", R"({"outputs": [{"port": "Result", "values": [true]}], "messages": []})"},
        {R"({"node": "CountSubLists", "inputs": {"List": [[1], 2, [[3]]]}})", R"({"outputs": [{"port": "Count", "values": [2]}], "messages": []})"},
        {R"({"node": "CountSubLists", "inputs": {"List": []}})", R"({"outputs": [], "messages": []})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        CommandResult r = RunCommand("run -", row.document);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Canonical(r.out), Canonical(row.out));
    }
}

TEST(Command, BadInputExitsWithTwoAndOneLineOnStandardError)
{
    // The rows cover a broken document, wrong names, a number too large (8589934592 is 2^33),
    // excessive nesting, an unreadable file and wrong arguments. The last two pair a good document
    // with a bad option, so the option alone must cause the failure.
    struct Row {
        std::string args;
        std::string input;
        const char* says;
    } rows[] = {
        {"run -", "{\"node\": \"ListLength\"", "malformed JSON"},
        {"run -", R"({"node": "ListLength", "inputs": {"Lists": [1]}})", "has no input port 'Lists'"},
        {"run -", R"({"node": "NoSuchNode"})", "unknown node 'NoSuchNode'"},
        {"run -", R"({"node": "ListLength", "inputs": {"List": [8589934592]}})", "outside the signed 32-bit range"},
        {"run -", "{\"node\": \"ListLength\", \"inputs\": {\"List\": " + Nested(100000, "1") + "}}", "nesting deeper"},
        {"run /nonexistent/doc.json", "", "cannot read \"/nonexistent/doc.json\""},
        {"run", "", "FILE is required"},
        {"frobnicate", "", "frobnicate"},
        {"run - --checking-level x", kGood, "checking-level"},
        {"run - --messages /nonexistent/messages.json", kGood, "cannot read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CommandResult r = RunCommand(row.args, row.input);
        // Status 2 is for input the caller got wrong; the host failures tested below give 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        // Exactly one line end, so a message must not run over several lines, even for the
        // document nested 100,000 deep.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Command, HostFailuresExitWithOne)
{
    // The document is good, so the plug-in path is the only thing that can fail.
    CommandResult r = RunCommand("run - --plugin /nonexistent/libordwyn.so", kGood);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot load the plug-in"), std::string::npos) << r.err;
}

TEST(Command, CheckingLevelTurnsOnAssertions)
{
    // DemoteList asserts its Partition list when checking; a failed host
    // assertion ends the evaluation with status 1 and nothing on standard output.
    const char document[] = R"({"node": "DemoteList", "inputs": {"List": [1, 2]}})";
    CommandResult checked = RunCommand("run - --checking-level 1", document);
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_EQ(checked.out, "");
    EXPECT_NE(checked.err.find("iPartitionCompositeProxy != nullptr"), std::string::npos) << checked.err;
    // The same document without the option succeeds, which shows that the failure above comes from
    // the checking level and not from the input.
    EXPECT_EQ(RunCommand("run -", document).status, 0);
}

TEST(Command, MessagesFileTranslatesTexts)
{
    const char document[] = R"({"node": "CullN", "inputs": {"listBase": [1, 2], "frequency": [-1]}})";
    CommandResult plain = RunCommand("run -", document);
    // An error that a node reports about its data is part of the result: it appears among the
    // messages on standard output and the command still exits with 0.
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(Canonical(plain.out),
              Canonical(R"({"outputs": [], "messages": [{"severity": "error", "port": "frequency", "text": "The cull frequency cannot be negative!"}]})"));
    // The key is a path joined by `::`, not the English text, and the value replaces the text that
    // the plain run printed.
    std::string messages = TempFile("messages.json",
                                    R"({"List Management::Remove at Frequency::FrequencyNegative": "Die Frequenz darf nicht negativ sein."})");
    CommandResult translated = RunCommand("run - --messages " + messages, document);
    EXPECT_EQ(translated.status, 0) << translated.err;
    EXPECT_NE(translated.out.find("Die Frequenz darf nicht negativ sein."), std::string::npos) << translated.out;
}

TEST(Command, NodesListsEveryTemplate)
{
    CommandResult r = RunCommand("nodes --json");
    ASSERT_EQ(r.status, 0) << r.err;
    auto nodes = nlohmann::json::parse(r.out);
    // The same fixed count as in the catalogue test; the two have to change together.
    ASSERT_EQ(nodes.size(), 47u);
    EXPECT_EQ(nodes[0]["name"], "CountSubLists");
    EXPECT_EQ(nodes[0]["registered"], true);
    EXPECT_EQ(nodes[0]["inputs"], nlohmann::json::parse(R"(["List"])"));
    EXPECT_EQ(nodes[0]["outputs"], nlohmann::json::parse(R"(["Count"])"));
    for (const auto& node : nodes) EXPECT_TRUE(node.contains("registered")) << node.dump();
    // The command ran with its own plug-in. This process needs it loaded too before its own
    // catalogue text can be compared with that output, character for character.
    EnsurePluginLoaded();
    EXPECT_EQ(r.out, ordwyn::CatalogueText()); // the library's catalogue, printed as it is
    CommandResult text = RunCommand("nodes");
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("47 templates"), std::string::npos) << text.out;
}

TEST(Command, HelpAndVersion)
{
    CommandResult help = RunCommand("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("run"), std::string::npos);
    EXPECT_NE(help.out.find("nodes"), std::string::npos);
    CommandResult version = RunCommand("--version");
    EXPECT_EQ(version.status, 0);
    // `rfind` with position 0 can match only at the start, so this is a test for the prefix and
    // leaves the version number open.
    EXPECT_EQ(version.out.rfind("ordwyn ", 0), 0u) << version.out;
    // Asking for help succeeds without a FILE, although a bare `run` is refused with status 2.
    EXPECT_EQ(RunCommand("run --help").status, 0);
}
