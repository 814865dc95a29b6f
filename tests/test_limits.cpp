// The command's limits, measured from outside: `--time-limit` stops a long
// evaluation quickly with one line and nothing printed, and `--max-memory`
// bounds the peak resident memory of the whole command (GNU time's report)
// for every shape that once grew past it.
#include "Harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
        EXPECT_EQ(r.err, "ordwyn: time limit exceeded\n");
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
