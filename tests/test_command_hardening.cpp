// The command as an attacker or an unlucky user meets it: crafted text in
// documents and arguments, outputs that cannot be written, bytes after the
// document, bad values late in a graph, plug-ins that register nothing,
// error positions, directories, option values below their range, and
// objects with very many keys.
#include "Harness.h"

#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Text.h"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ordwyn::test;

namespace {

namespace fs = std::filesystem;

const char kGood[] = R"({"node": "ListLength", "inputs": {"List": [1, [2, 3], null]}})";

// A scratch folder, removed with everything in it.
struct Scratch {
    fs::path dir;
    Scratch()
    {
        char name[] = "/tmp/ordwyn-hardening-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
        dir = name;
    }
    ~Scratch() { fs::remove_all(dir); }
    std::string File(const std::string& name, const std::string& text) const
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the command with standard output sent where `redirect` (shell
// words, such as ">/dev/full" or ">&-") says; standard error is kept.
struct Redirected {
    int status;
    std::string err;
};
Redirected RunRedirected(const std::string& arguments, const std::string& input, const std::string& redirect)
{
    Scratch scratch;
    std::string in = scratch.File("in", input);
    std::string command = std::string(ORDWYN_COMMAND_PATH) + " " + arguments + " <" + in + " " + redirect + " 2>" +
                          (scratch.dir / "err").string();
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp((scratch.dir / "err").string())};
}

// One line, ending in a newline, with no control character and no byte
// that is not UTF-8 (the checks of the quoting, from the outside).
void ExpectOneCleanLine(const std::string& err)
{
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (char c : err.substr(0, err.size() - 1)) {
        auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u != 0x7f && u < 0xf5 && u != 0xc0 && u != 0xc1) << "byte " << int(u) << " in " << err;
    }
}

} // namespace

TEST(Quoting, EscapesWhatATerminalWouldActOn)
{
    struct Row {
        std::string text, quoted, name;
    } rows[] = {
        {"List", "\"List\"", "List"},
        {"", "\"\"", "\"\""},
        {"a b", "\"a b\"", "\"a b\""},
        {"x.y", "\"x.y\"", "\"x.y\""},
        {"say \"hi\" \\ ok", R"("say \"hi\" \\ ok")", R"("say \"hi\" \\ ok")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")", R"("a\nb\tc\rd")"},
        {std::string("\x1b[2J\0z\x7f", 7), R"("\u001b[2J\u0000z\u007f")", R"("\u001b[2J\u0000z\u007f")"},
        // C1 controls, line separators and bidirectional overrides as code points.
        {"\xc2\x85\xc2\x9b\xe2\x80\xa8\xe2\x80\xae\xe2\x81\xa6", R"("\u0085\u009b\u2028\u202e\u2066")",
         R"("\u0085\u009b\u2028\u202e\u2066")"},
        // Printable characters beyond ASCII stay as they are.
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac", "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac\"", "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac\""},
        {"\xc3\xbc", "\"\xc3\xbc\"", "\xc3\xbc"},
        // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, past U+10FFFF.
        {"\xff\xc3", R"("\xff\xc3")", R"("\xff\xc3")"},
        {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", R"("\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80")",
         R"("\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quoted);
        EXPECT_EQ(ordwyn::Quote(row.text), row.quoted);
        EXPECT_EQ(ordwyn::Name(row.text), row.name);
    }
    EXPECT_EQ(ordwyn::Quote("it's", '\''), R"('it\'s')");
    // A whole message: its quotes and backslashes are its own.
    EXPECT_EQ(ordwyn::EscapeControls("a \"b\" \\n\n\x1b"), "a \"b\" \\n\\n\\u001b");
    EXPECT_EQ(ordwyn::Member("", "nodes"), "nodes");
    EXPECT_EQ(ordwyn::Member("nodes", "a\nb"), "nodes.\"a\\nb\"");
}

TEST(Quoting, DocumentTextInAMessageStaysOnOneLine)
{
    // A JSON spelling of newline, escape sequence and NUL, which the message
    // must show spelled the same way, the text after the NUL included.
    const std::string evil = R"(x\n\u001b[2J\u0000y)";
    auto doc = [&](std::string text) {
        for (std::size_t at; (at = text.find("EVIL")) != std::string::npos;) text.replace(at, 4, evil);
        return text;
    };
    struct Row {
        std::string document, says;
    } rows[] = {
        {doc(R"({"node": "CullN", "EVIL": 1})"), "unknown key \"" + evil + "\""},
        {doc(R"({"node": "EVIL"})"), "unknown node '" + evil + "'"},
        {doc(R"({"node": "CullN", "inputs": {"EVIL": 1}})"), "has no input port '" + evil + "'"},
        {doc(R"({"node": "ListLength", "inputs": {"EVIL": 1, "EVIL": 2}})"), "the key \"" + evil + "\" is given twice"},
        {doc(R"({"node": "ListLength", "inputs": {"List": [{"null": "EVIL"}]}})"), "unknown null type \"" + evil + "\""},
        // Any name is an added port of MergePatternV1.
        {doc(R"({"node": "MergePatternV1", "inputs": {"EVIL": [{"x": 1}]}})"), "inputs.\"" + evil + "\"[0]: an object"},
        {doc(R"({"node": "MergePatternV1", "inputs": {"EVIL": [2147483648]}})"), "inputs.\"" + evil + "\"[0]: integer"},
        {doc(R"({"nodes": {"a.EVIL": {"node": "CullN"}}})"), "the id \"a." + evil + "\""},
        {doc(R"({"nodes": {"EVIL": {"node": "Nope"}}})"), "nodes.\"" + evil + "\": unknown node 'Nope'"},
        {doc(R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "EVIL"}}}}})"), "not \"" + evil + "\""},
        {doc(R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "EVIL.Length"}}}}})"),
         "unknown node id '" + evil + "'"},
        {doc(R"({"nodes": {"a": {"node": "ListLength"}, "b": {"node": "ListLength", "inputs": {"List": {"from": "a.EVIL"}}}}})"),
         "has no output port '" + evil + "'"},
        {doc(R"({"nodes": {"EVIL": {"node": "ListLength", "inputs": {"List": {"from": "EVIL.Length"}}}}})"),
         "a cycle through \"" + evil + "\""},
        // The parser's own text shows the bytes it stopped at.
        {"{\"node\": tru\x1b}", "malformed JSON"},
        {"{\"node\": \"\xff\x1b\"}", "malformed JSON"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        for (const char* command : {"run -", "graph -"}) {
            CommandResult r = RunCommand(command, row.document);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            ExpectOneCleanLine(r.err);
            EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        }
    }
}

TEST(Quoting, ArgumentsAndFilesInAMessageStayOnOneLine)
{
    Scratch scratch;
    std::string messages = scratch.File("messages.json", "{\"a\\u001bb\": 1}");
    struct Row {
        std::string args, says;
    } rows[] = {
        {"run - --messages " + messages, "the text of \"a\\u001bb\" is not a string"},
        {R"~(run - --format "$(printf 'a\nb\033c')")~", R"(unknown --format "a\nb\u001bc")"},
        {R"~(run - --max-memory "$(printf '1\033G')")~", R"(not "1\u001bG")"},
        {R"~(run "$(printf '/nonexistent/a\nb')")~", R"(cannot read "/nonexistent/a\nb")"},
        {R"~("$(printf 'a\033b')")~", R"(unknown command 'a\u001bb')"},
        {R"~(run - "$(printf 'x\ny')")~", R"(x\ny)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CommandResult r = RunCommand(row.args, kGood);
        EXPECT_EQ(r.status, 2);
        ExpectOneCleanLine(r.err);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

TEST(Quoting, TreeShowsCraftedNamesAndTextsQuoted)
{
    // An id that would forge an "outputs" line, strings with an escape
    // sequence and a C1 control, and a translated message with a newline.
    Scratch scratch;
    std::string messages = scratch.File(
        "messages.json", R"({"List Management::Remove at Frequency::FrequencyNegative": "no\n  outputs\u001b[2J"})");
    const char graph[] = R"({"nodes": {
        "x\n  outputs": {"node": "ReverseList", "inputs": {"List": ["\u001b[2J\u0085", "\u00fc"]}},
        "c": {"node": "CullN", "inputs": {"listBase": [1], "frequency": [-1]}}}})";
    CommandResult r = RunCommand("run - --format tree --messages " + messages, graph);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"x\\n  outputs\"\n"
                     "  outputs\n"
                     "    ReversedList (2 values)\n"
                     "      [0]  String  \"\xc3\xbc\"\n"
                     "      [1]  String  \"\\u001b[2J\\u0085\"\n"
                     "  messages (none)\n"
                     "c\n"
                     "  outputs (none)\n"
                     "  messages\n"
                     "    error on frequency: no\\n  outputs\\u001b[2J\n");
}

TEST(Output, AFailedWriteIsAFailure)
{
    struct Row {
        const char* args;
        std::string input;
    } rows[] = {
        {"run -", kGood},
        {"run - --format tree", kGood},
        {"graph -", kGood},
        {"nodes", ""},
        {"nodes --json", ""},
        {"--help", ""},
        {"--version", ""},
    };
    for (const Row& row : rows)
        for (const char* sink : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(std::string(row.args) + " " + sink);
            Redirected r = RunRedirected(row.args, row.input, sink);
            EXPECT_EQ(r.status, 1);
            ExpectOneCleanLine(r.err);
            EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
        }
    // A failure already reported keeps its own status and line.
    Redirected bad = RunRedirected("run -", "{", ">/dev/full");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("malformed JSON"), std::string::npos) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}

TEST(Output, AFullFileSystemIsAFailure)
{
    // A 1 MiB file system and a result of some 2.4 MB: the write comes up
    // short. Mounting needs privileges a test machine may not grant.
    Scratch scratch;
    fs::path mountPoint = scratch.dir / "small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const char document[] =
        R"({"node": "DuplicateData", "inputs": {"Data": ["xxxxxxxxxxxxxxxxxxxx"], "Number": 100000, "Order": true}})";
    Redirected r = RunRedirected("run -", document, ">" + (mountPoint / "out.json").string());
    EXPECT_EQ(r.status, 1);
    ExpectOneCleanLine(r.err);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

TEST(Reading, NothingButWhitespaceAfterTheValue)
{
    using std::string_literals::operator""s;
    struct Row {
        std::string text;
        const char* says; // null: accepted
    } rows[] = {
        {"{\"a\": 1}\0garbage"s, "malformed JSON at byte 9: unexpected NUL byte"},
        {"{\"a\": 1}\0"s, "malformed JSON at byte 9: unexpected NUL byte"},
        {"{\"a\": 1} \n\0 "s, "malformed JSON at byte 11: unexpected NUL byte"},
        {"\0{\"a\": 1}"s, "malformed JSON at byte 1: unexpected NUL byte"},
        {"{\"a\": 1\0}"s, "malformed JSON at byte 8: unexpected NUL byte"},
        {"{\"a\": \"x\0\"}"s, "malformed JSON at byte 9: unexpected NUL byte"},
        // An error before the NUL is that error.
        {"{\"a\": 2147483648}\0"s, "a: integer 2147483648 is outside"},
        {"{\"a\": tru}\0"s, "malformed JSON at byte 10"},
        {"{\"a\": 1} x", "malformed JSON"},
        {"{\"a\": 1}{}", "malformed JSON"},
        {"{\"a\": 1}]", "malformed JSON"},
        {"{\"a\": 1} \t\r\n", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ordwyn::Quote(row.text));
        if (!row.says) {
            EXPECT_NO_THROW(ordwyn::Parse(row.text));
            continue;
        }
        try {
            ordwyn::Parse(row.text);
            ADD_FAILURE() << "accepted";
        } catch (const ordwyn::BadDocument& e) {
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
        }
    }
    CommandResult r = RunCommand("run -", "{\"node\": \"CullN\"}\0garbage"s);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("unexpected NUL byte"), std::string::npos) << r.err;
}

TEST(Reading, EveryValueIsCheckedBeforeAnyNodeRuns)
{
    // The first node alone would run out of a 1 MiB limit; the last holds a
    // bad value. The bad document is the answer, for run and graph alike.
    const std::string first = R"("big": {"node": "DuplicateData", "inputs": {"Data": [1], "Number": 100000000, "Order": true}})";
    struct Row {
        const char* value;
        const char* says;
    } rows[] = {
        {R"({"x": 1})", "nodes.last.inputs.List: an object value must be"},
        {R"([1, [2, {"null": "Nope"}]])", "nodes.last.inputs.List[1][1]: unknown null type \"Nope\""},
        {R"([{"null": 5}])", "nodes.last.inputs.List[0]: \"null\" takes a type name"},
        {R"([{"invalid": {"a": 1, "b": 2}}])", "nodes.last.inputs.List[0].invalid: an object value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        std::string graph = "{\"nodes\": {" + first + R"(, "last": {"node": "ListLength", "inputs": {"List": )" +
                            row.value + "}}}}";
        for (const char* command : {"run - --max-memory 1M", "graph - --dot"}) {
            CommandResult r = RunCommand(command, graph);
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        }
    }
}

TEST(Plugins, APluginThatRegistersNothingIsAHostFailure)
{
    // The host runtime beside the plug-in is a library that registers nothing.
    const std::string host = (fs::path(ORDWYN_PLUGIN_PATH).parent_path() / "libordwyn-host.so").string();
    ASSERT_TRUE(fs::exists(host)) << host;
    for (const std::string& plugin : {host, std::string("''"), std::string("libm.so.6")}) {
        SCOPED_TRACE(plugin);
        for (std::string command : {"run -", "graph -", "nodes"}) {
            CommandResult r = RunCommand(command + " --plugin " + plugin, kGood);
            EXPECT_EQ(r.status, 1) << command;
            EXPECT_EQ(r.out, "");
            ExpectOneCleanLine(r.err);
            EXPECT_NE(r.err.find("plug-in"), std::string::npos) << r.err;
        }
    }
}

TEST(Reading, ErrorsNameTheRightPlace)
{
    struct Row {
        std::string text, says;
    } rows[] = {
        {R"({"listBase": [5, [1, 2147483648]]})", "listBase[1][1]: integer 2147483648"},
        {R"([[], [], [0, 1, -2147483649]])", "[2][2]: integer -2147483649"},
        {R"({"a": [{"b": 1}, {"c": [1, 9999999999]}]})", "a[1].c[1]: integer"},
        {R"({"a": [{"b": 1, "b": 2}]})", "a[0]: the key \"b\" is given twice"},
        {R"({"a": 1, "a": 2})", "the document: the key \"a\" is given twice"},
        {R"({"x.y": [0, 1e5, 12345678901]})", "\"x.y\"[2]: integer"},
        {"{\"a\": " + Nested(2000, "1") + "}", "a" + [] {
             std::string path;
             for (int i = 0; i < 999; ++i) path += "[0]";
             return path;
         }() + ": nesting deeper than 1000 levels"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 80));
        try {
            ordwyn::Parse(row.text);
            ADD_FAILURE() << "accepted";
        } catch (const ordwyn::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(row.says, 0), 0u) << e.what();
        }
    }
}

TEST(Command, DirectoriesAndOptionsOutOfRangeAreRefused)
{
    Scratch scratch;
    const std::string dir = scratch.dir.string();
    struct Row {
        std::string args, says;
    } rows[] = {
        {"run " + dir, "cannot read \"" + dir + "\": is a directory"},
        {"graph " + dir, "cannot read \"" + dir + "\": is a directory"},
        {"run - --messages " + dir, "cannot read \"" + dir + "\": is a directory"},
        {"run - --max-memory 16", "--max-memory must be at least 1M"},
        {"run - --max-memory 1KiB", "--max-memory must be at least 1M"},
        {"run - --max-memory 1023K", "--max-memory must be at least 1M"},
        {"run - --max-memory 0", "--max-memory takes a size"},
        {"run - --checking-level -1", "--checking-level takes 0 or more, not -1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CommandResult r = RunCommand(row.args, kGood);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ExpectOneCleanLine(r.err);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    Redirected standardInput = RunRedirected("run -", "", "<" + dir + " >/dev/null");
    EXPECT_EQ(standardInput.status, 2);
    EXPECT_EQ(standardInput.err, "ordwyn: cannot read standard input: is a directory\n");
    for (const char* limit : {"1M", "1024K", "1048576"}) {
        CommandResult r = RunCommand(std::string("run - --max-memory ") + limit, kGood);
        EXPECT_EQ(r.status, 0) << limit << ": " << r.err;
    }
}

TEST(Reading, ObjectsWithManyKeysReadInLinearTime)
{
    // 300,000 keys took minutes while each key was looked for by a scan;
    // the bound only catches that, it measures nothing.
    constexpr int kKeys = 300000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // Both readers: the quick one, and the careful one that gives messages.
    for (auto parse : {&ordwyn::CarefulParse, +[](std::string_view t) { return ordwyn::Parse(t); }}) {
        const auto start = std::chrono::steady_clock::now();
        ordwyn::Json read = parse(text + "}");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        ASSERT_EQ(read.size(), std::size_t(kKeys));
        EXPECT_EQ(read.items().begin().key(), "k0");
        EXPECT_EQ(read.back(), kKeys - 1);
    }
    // A key repeated at the end is found, in a large object as in a small one.
    std::string some = text.substr(0, text.find(",\"k1000\":"));
    for (std::string repeated : {"k0", "k999", "k123"}) {
        try {
            ordwyn::Parse(some + ",\"" + repeated + "\":0}");
            ADD_FAILURE() << repeated << " accepted twice";
        } catch (const ordwyn::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()), "the document: the key \"" + repeated + "\" is given twice");
        }
    }
}
