// The command's limits, measured from outside: `--time-limit` stops a long
// evaluation quickly with one line and nothing printed, and `--max-memory`
// bounds the peak resident memory of the whole command (GNU time's report)
// for every shape that once grew past it.
#include "Harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

using namespace ordwyn::test;

namespace {

namespace fs = std::filesystem;

struct Measured {
    int status;
    std::string out, err;
    double seconds;
    long peakMiB; // maximum resident set size, -1 when GNU time gave none
};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built command under GNU time with `arguments` (shell words) and
// the file `input` on standard input; the command's own standard error is
// kept apart from time's report.
Measured RunMeasured(const std::string& arguments, const fs::path& input)
{
    char dir[] = "/tmp/ordwyn-limits-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    const fs::path base(dir);
    const std::string command = "/usr/bin/time -v -o " + (base / "time").string() + " " + ORDWYN_COMMAND_PATH + " " +
                                arguments + " < " + input.string() + " > " + (base / "out").string() + " 2> " +
                                (base / "err").string();
    const auto start = std::chrono::steady_clock::now();
    const int raw = std::system(command.c_str());
    Measured result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(base / "out"), Slurp(base / "err"),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), -1};
    const std::string report = Slurp(base / "time");
    const std::string key = "Maximum resident set size (kbytes): ";
    if (auto at = report.find(key); at != std::string::npos) result.peakMiB = std::atol(report.c_str() + at + key.size()) >> 10;
    fs::remove_all(base);
    return result;
}

fs::path WriteInput(const std::string& name, const std::string& text)
{
    fs::path path = fs::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// [[...[[1, 2], [1, 2]]...]] of 2^rounds pairs, made by a graph of 2 x rounds
// nodes: PartitionList with size 1 wraps a list, Merge puts the wrapper in
// twice. The result is `prefix` followed by the last round's id.
std::string DoublingNodes(int rounds, const std::string& prefix)
{
    std::string nodes;
    for (int i = 0; i < rounds; ++i) {
        const std::string p = prefix + "p" + std::to_string(i), m = prefix + "m" + std::to_string(i);
        const std::string list = i == 0 ? "[1, 2]" : "{\"from\": \"" + prefix + "m" + std::to_string(i - 1) + ".MergedList\"}";
        nodes += "\"" + p + "\": {\"node\": \"PartitionList\", \"inputs\": {\"List\": " + list + ", \"Size\": 1}}, ";
        nodes += "\"" + m + "\": {\"node\": \"Merge\", \"inputs\": {\"List1\": {\"from\": \"" + p +
                 ".Result\"}, \"List2\": {\"from\": \"" + p + ".Result\"}}}, ";
    }
    return nodes;
}

} // namespace

// A graph that would run for hours stops at its time limit: exit 1, one
// line, nothing on standard output, soon after the limit.
TEST(Limits, TimeLimitStopsALongGraph)
{
    // 10^6 distinct integers (the positions SubList gives), flattened, then
    // their duplicates removed.
    const std::string distinct =
        R"({"nodes": {"s": {"node": "SubList", "inputs": {"List": [0], "IndexList": 999999, "Wrap": true}},)"
        R"( "f": {"node": "FlattenList", "inputs": {"List": {"from": "s.Indices"}}},)"
        R"( "r": {"node": "RemoveDuplicates", "inputs": {"ListInput": {"from": "f.List"}}}}})";
    // Two equal trees of 2^40 pairs, built apart, then compared.
    const std::string trees = "{\"nodes\": {" + DoublingNodes(40, "a") + DoublingNodes(40, "b") +
                              R"("similar": {"node": "ListItemsSimilar", "inputs": {"List": {"from": ["am39.MergedList", "bm39.MergedList"]}}}}})";
    struct Row {
        const char* name;
        std::string document;
        const char* limit;
    } rows[] = {
        {"distinct integers", distinct, "0.05"},
        {"huge equal trees", trees, "0.2"},
        {"huge equal trees, whole seconds", trees, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Measured r = RunMeasured(std::string("run - --time-limit ") + row.limit, WriteInput("long.json", row.document));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Named with the node it stopped in, or none when it stopped between nodes.
        EXPECT_TRUE(r.err == "ordwyn: time limit exceeded\n" ||
                    (r.err.starts_with("ordwyn: time limit exceeded in node \"") && r.err.ends_with("\"\n")))
            << r.err;
        EXPECT_LT(r.seconds, std::atof(row.limit) + 1.0);
    }
}

TEST(Limits, TimeLimitTakesAPositiveNumberOfSeconds)
{
    const std::string good = R"({"node": "ListLength", "inputs": {"List": [1, 2]}})";
    for (const char* bad : {"0", "-1", "abc", "1s", "inf", "nan", "", "1e400"}) {
        SCOPED_TRACE(bad);
        CommandResult r = RunCommand(std::string("run - --time-limit '") + bad + "'", good);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--time-limit"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const char* fine : {"0.5", "30", "1e3", "100000000000"}) {
        SCOPED_TRACE(fine);
        CommandResult r = RunCommand(std::string("run - --time-limit ") + fine, good);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

namespace {

// AddressSanitizer's shadow and its quarantine of freed blocks are resident
// memory of its own: there the shapes are checked for their exit only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasurePeak = false;
#else
constexpr bool kMeasurePeak = true;
#endif

std::string Nodes(const std::string& body) { return "{\"nodes\": {" + body + "}}"; }

std::string Duplicate(const std::string& id, int number)
{
    return "\"" + id + "\": {\"node\": \"DuplicateData\", \"inputs\": {\"Data\": [5], \"Number\": " + std::to_string(number) +
           ", \"Order\": true}}";
}

std::string Many(int count, const std::function<std::string(int)>& one, const char* separator = ", ")
{
    std::string all;
    for (int i = 0; i < count; ++i) all += (i ? separator : "") + one(i);
    return all;
}

} // namespace

// Every byte an evaluation holds counts against --max-memory: the text of
// string proxies, the messages and outputs it collects, the wires' copies,
// the document's text and tree, the printed result. For each shape the
// command's peak resident memory stays within the limit plus 32 MiB; a
// shape that needs more fails with the host's out-of-memory error instead
// of growing, and one that fits still succeeds.
TEST(Limits, PeakMemoryStaysWithinTheLimit)
{
    const std::string messages = WriteInput("big-messages.json", "{\"NullItemNode::Null\": \"" + std::string(1 << 20, 'x') + "\"}")
                                     .string();
    std::string bigString;
    {
        // A 200 MB string in a document, written a block at a time.
        fs::path path = fs::path(testing::TempDir()) / "big-string.json";
        std::ofstream file(path, std::ios::binary);
        file << R"({"node": "ListLength", "inputs": {"List": [")";
        const std::string block(1 << 20, 'y');
        for (int i = 0; i < 200; ++i) file << block;
        file << "\"]}}";
        bigString = path.string();
    }
    // 40 MB of small integers: within the limit as text, but the quick
    // reader's working memory would be several times the limit.
    std::string manyZeros = R"({"node": "ListLength", "inputs": {"List": [0)";
    for (int i = 1; i < 20000000; ++i) manyZeros += ",0";
    manyZeros += "]}}";
    const std::string threeThousandNulls = "{\"node\": \"NullItem\", \"inputs\": {\"Item\": [" + Many(3000, [](int) { return std::string("null"); }) + "]}}";
    struct Row {
        const char* name;
        std::string arguments; // after "run"
        std::string document;  // standard input ("" for none)
        bool fits;
    } rows[] = {
        {"3,000 strings of 1 MiB", "- --max-memory 32M --messages " + messages, threeThousandNulls, false},
        {"a million warnings", "- --max-memory 64M",
         Nodes(Duplicate("d", 1000000) + R"(, "at": {"node": "ListItemV1", "inputs": {"list": [1], "Index": {"from": "d.Output"}, "IsWrap": false}})"),
         false},
        {"one output wired into 200 ports", "- --max-memory 64M",
         Nodes(Duplicate("d", 1000000) + R"(, "m": {"node": "Merge", "inputs": {"List1": [1], )" +
               Many(200, [](int i) { return "\"List2" + std::to_string(i) + "\": {\"from\": \"d.Output\"}"; }) + "}}"),
         false},
        {"one output wired into 200 nodes", "- --max-memory 64M",
         Nodes(Duplicate("d", 1000000) + ", " + Many(200, [](int i) {
                   return "\"n" + std::to_string(i) + "\": {\"node\": \"ListLength\", \"inputs\": {\"List\": {\"from\": \"d.Output\"}}}";
               })),
         true},
        {"forty nodes of 3 million values", "- --max-memory 64M",
         Nodes(Many(40, [](int i) { return Duplicate("d" + std::to_string(i), 3000000); })), false},
        {"reading /dev/zero", "/dev/zero --max-memory 32M", "", false},
        {"reading /dev/zero as a batch's graph", "--batch - --graph /dev/zero --max-memory 32M", "", false},
        {"reading /dev/zero as an input", "- --input x=@/dev/zero --max-memory 32M", "", false},
        {"a 200 MB string", bigString + " --max-memory 64M", "", false},
        // Reading it takes about three times its size: more than 512 MiB,
        // less than 1 GiB.
        {"a 200 MB string at 512M", bigString + " --max-memory 512M", "", false},
        {"a 200 MB string at 1G", bigString + " --max-memory 1024M", "", true},
        {"40 MB of small integers", "- --max-memory 64M", manyZeros, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const long limitMiB = std::atol(row.arguments.c_str() + row.arguments.find("--max-memory ") + 13);
        Measured r = RunMeasured("run " + row.arguments, WriteInput("shape.json", row.document));
        EXPECT_GT(r.peakMiB, 0);
        if (kMeasurePeak) {
            EXPECT_LE(r.peakMiB, limitMiB + 32);
        }
        if (row.fits) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.starts_with("ordwyn: out of memory") && r.err.find(": ", 8) != std::string::npos &&
                        r.err.find('\n') + 1 == r.err.size())
                << r.err;
        }
    }
    // The other commands that read a document hold a limit too: the page's
    // document is read within the server's, before it starts.
    for (const char* command : {"graph /dev/zero --max-memory 32M", "serve --open /dev/zero --max-memory 32M --port 0"}) {
        SCOPED_TRACE(command);
        Measured r = RunMeasured(command, WriteInput("empty.json", ""));
        if (kMeasurePeak) {
            EXPECT_LE(r.peakMiB, 32 + 32);
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("ordwyn: out of memory: ")) << r.err;
    }
}

// At large limits too the peak is the limit plus a constant: a result that
// fits is printed into room taken once (never old and new text at once
// while it grows), into a pipe that takes it as it comes.
TEST(Limits, PeakMemoryAtLargeLimitsWhileALargeResultPrints)
{
    struct Row {
        const char* limit;
        long limitMiB;
        int items; // of a 1,000-byte string, shared: the evaluation stays small
        bool fits;  // else the print stops at the limit
    } rows[] = {
        {"512M", 512, 440000, true},
        {"1G", 1024, 900000, true},
        {"512M", 512, 600000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        const fs::path document = WriteInput("large-print.json", R"({"node": "ResizeList", "inputs": {"List": [")" +
                                                                     std::string(1000, 'x') + R"("], "NewSize": )" +
                                                                     std::to_string(row.items) + "}}");
        const fs::path report = fs::path(testing::TempDir()) / "large-print.time";
        // --quiet: the report holds the figure alone, whatever the status.
        const std::string command = "/usr/bin/time -q -f %M -o " + report.string() + " " + ORDWYN_COMMAND_PATH + " run " +
                                    document.string() + " --max-memory " + row.limit + " 2>/dev/null | wc -c > " +
                                    report.string() + ".bytes";
        ASSERT_EQ(std::system(command.c_str()), 0);
        if (row.fits) EXPECT_GT(std::atol(Slurp(report.string() + ".bytes").c_str()), 1000L * row.items);
        else EXPECT_EQ(std::atol(Slurp(report.string() + ".bytes").c_str()), 0);
        const long peakMiB = std::atol(Slurp(report).c_str()) >> 10;
        EXPECT_GT(peakMiB, 0);
        if (kMeasurePeak) {
            EXPECT_LE(peakMiB, row.limitMiB + 32);
        }
    }
}

// A batch holds what is in flight within a bound of bytes, not only of
// lines: a slow line ahead (here one stopped by its time limit) does not let
// the finished results behind it pile up. Its peak stays within one
// evaluation per thread, the line being read, the window and a constant.
TEST(Limits, ABatchWaitingForASlowLineHoldsItsResultsWithinABound)
{
    std::string batch = "{\"nodes\": {" + DoublingNodes(40, "a") + DoublingNodes(40, "b") +
                        R"("similar": {"node": "ListItemsSimilar", "inputs": {"List": {"from": ["am39.MergedList", "bm39.MergedList"]}}}}})" "\n";
    for (int i = 0; i < 100; ++i) batch += R"({"node": "ResizeList", "inputs": {"List": [1], "NewSize": 1000000}})" "\n";
    Measured r = RunMeasured("run --batch - --max-memory 32M -j 2 --time-limit 1", WriteInput("slow-first.jsonl", batch));
    EXPECT_EQ(r.status, 1); // the slow line's time limit
    // The line's error names the node the limit stopped.
    const std::string first = R"({"error":"time limit exceeded in node \"similar\"","line":1})" "\n{\"";
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 101);
    EXPECT_GT(r.peakMiB, 0);
    if (kMeasurePeak) {
        EXPECT_LE(r.peakMiB, (2 + 1) * 32 + 16 + 32);
    }
}
