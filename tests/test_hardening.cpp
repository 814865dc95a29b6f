// Whatever a graph feeds them, the nodes must not crash, hang, leak or take
// the host's memory: allocation failures at every point, edge integers on
// every integer port, 100,000-level nestings on every port, the memory limit
// through the command, and every input the fuzz target ever broke on.
#include "Harness.h"

#include "Korvel/Documents/Graph.h"
#include "fuzz/FuzzDocument.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ordwyn::test;
using Korvel::UString;
using Korvel::Runtime::Evaluation;

namespace {

namespace fs = std::filesystem;

// Aborts the program, naming the case, when a case runs past its time: a
// node that loops on a huge count must fail the run, not stall it.
class Watchdog {
public:
    explicit Watchdog(std::string what, int seconds = 60) : what_(std::move(what))
    {
        thread_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                std::fprintf(stderr, "hardening: %s did not finish within %d s\n", what_.c_str(), seconds);
                std::abort();
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The inputs of the node's example document, or none.
Json ExampleInputs(const std::string& node)
{
    fs::path file = fs::path(ORDWYN_SOURCE_DIR) / "examples" / "nodes" / (node + ".json");
    if (!fs::exists(file)) return Json::object();
    Json document = ordwyn::Parse(Slurp(file));
    return document.contains("inputs") ? document["inputs"] : Json::object();
}

// The templates a node logic serves at the moment, in catalogue order.
std::vector<Korvel::Memory::SharedPtr<Korvel::Rule::NodeTemplate>> ServedTemplates()
{
    EnsurePluginLoaded();
    std::vector<Korvel::Memory::SharedPtr<Korvel::Rule::NodeTemplate>> served;
    for (const auto& t : Korvel::Runtime::Templates())
        if (Korvel::Rule::RegistrationService::FindNodeLogic(t->GetIdentifier())) served.push_back(t);
    return served;
}

std::string Text(const Korvel::Runtime::Outcome& outcome)
{
    std::string out;
    ordwyn::WriteOutcome(out, outcome);
    return out;
}

// A document run as the command runs it, allocation `failAt` (counted from
// the start of the node's execution; 0: none) failing.
std::string RunDocument(const Json& document, std::uint64_t failAt)
{
    Evaluation evaluation(std::size_t(64) << 20);
    ordwyn::Graph graph = ordwyn::ReadGraph(document);
    if (graph.single) {
        ordwyn::NodeRequest request = ordwyn::ReadNodeRequest(evaluation, document);
        evaluation.FailAllocation(failAt);
        return Text(evaluation.Run(UString(request.node), request.inputs));
    }
    // In a graph the literal inputs are read as the nodes run, so their
    // allocations count among the points too.
    evaluation.FailAllocation(failAt);
    std::string out;
    ordwyn::WriteGraphResults(out, ordwyn::RunGraph(evaluation, graph));
    return out;
}

} // namespace

// Every allocation an evaluation makes, one after the other, fails: each
// time the evaluation ends with the host's out-of-memory error, and the
// next one in the same process gives the right result. LeakSanitizer
// checks at exit that no failure left memory behind.
TEST(Hardening, EachAllocationPointFailsWithTheOutOfMemoryError)
{
    EnsurePluginLoaded();
    std::set<std::string> covered;
    std::uint64_t points = 0;
    std::size_t documents = 0;
    for (const std::string& file : ExampleDocuments()) {
        SCOPED_TRACE(file);
        Json document = ordwyn::Parse(Slurp(file));
        Watchdog watchdog("the allocation failures of " + file);
        std::string expected;
        try {
            expected = RunDocument(document, 0);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the document fails without injected failures: " << e.what();
            continue;
        }
        for (const ordwyn::GraphNode& node : ordwyn::ReadGraph(document).nodes) covered.insert(node.node);
        std::uint64_t k = 1;
        for (;; ++k) {
            ASSERT_LT(k, 1000000u) << "no end to the allocations";
            std::string result;
            try {
                result = RunDocument(document, k);
            } catch (const Korvel::Memory::OutOfMemory&) {
                ASSERT_EQ(RunDocument(document, 0), expected) << "after allocation " << k << " failed";
                continue;
            } catch (const std::exception& e) {
                FAIL() << "allocation " << k << " failed with another error: " << e.what();
            }
            // Past the last allocation the evaluation succeeds, and must give
            // what it gives untouched (a node that swallowed the failure
            // would end the walk early with a different result).
            EXPECT_EQ(result, expected) << "allocation " << k << " failed without ending the evaluation";
            break;
        }
        points += k - 1;
        ++documents;
    }
    std::printf("[ figures  ] %llu allocation points over %zu documents\n", static_cast<unsigned long long>(points),
                documents);
    for (const auto& t : ServedTemplates())
        EXPECT_TRUE(covered.count(t->GetName().str())) << t->GetName().str() << " has no example document to fail";
}

namespace {

constexpr std::int32_t kEdges[] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                   -1, 0};

// Ports of list type whose items are the integers a node reads.
const std::set<std::pair<std::string, std::string>> kIntegerListPorts = {{"DemoteList", "Partition"}};

// Where INT_MAX asks for INT_MAX items or lists: these must end with the
// out-of-memory error; every other case must succeed within the limit.
const std::set<std::pair<std::string, std::string>> kSizePorts = {
    {"ResizeList", "NewSize"}, {"DuplicateData", "Number"}, {"PartitionList", "Size"}, {"SubList", "IndexList"}};

struct IntegerPort {
    std::string name;
    bool inList;
};

std::vector<IntegerPort> IntegerPorts(const Korvel::Rule::NodeTemplate& t)
{
    std::vector<IntegerPort> ports;
    for (const auto& port : t.GetInputs()) {
        std::string name = port->GetName().str();
        if (port->GetValueIdentifier() == Korvel::Rule::Types::Integer()) ports.push_back({name, false});
        else if (kIntegerListPorts.count({t.GetName().str(), name})) ports.push_back({name, true});
    }
    return ports;
}

} // namespace

// INT_MIN, INT_MAX, -1 and 0 on every integer port, in every combination
// across a node's integer ports, with the example's other inputs, with them
// connected and empty, and with them unconnected; at checking levels 0 and 1.
TEST(Hardening, EdgeIntegersOnEveryIntegerPort)
{
    constexpr std::size_t kLimit = std::size_t(32) << 20;
    std::size_t cases = 0;
    for (const auto& t : ServedTemplates()) {
        const std::string node = t->GetName().str();
        std::vector<IntegerPort> ports = IntegerPorts(*t);
        if (ports.empty()) continue;
        Json example = ExampleInputs(node);
        Json emptied = Json::object(), bare = Json::object();
        for (const auto& port : t->GetInputs()) emptied[port->GetName().str()] = Json::array();
        std::vector<std::pair<const char*, Json>> bases = {{"example", example}, {"empty", emptied}, {"bare", bare}};

        std::size_t combinations = 1;
        for (std::size_t i = 0; i < ports.size(); ++i) combinations *= std::size(kEdges);
        for (const auto& [baseName, base] : bases)
            for (std::size_t combination = 0; combination < combinations; ++combination) {
                Json inputs = base;
                std::string what = node + " (" + baseName + ")";
                bool mayExhaust = false;
                for (std::size_t i = 0, rest = combination; i < ports.size(); ++i, rest /= std::size(kEdges)) {
                    std::int32_t v = kEdges[rest % std::size(kEdges)];
                    inputs[ports[i].name] = ports[i].inList ? Json::array({Json::array({v})}) : Json(v);
                    what += " " + ports[i].name + "=" + std::to_string(v);
                    if (v == std::numeric_limits<std::int32_t>::max() && kSizePorts.count({node, ports[i].name}))
                        mayExhaust = true;
                }
                for (int level : {0, 1}) {
                    SCOPED_TRACE(what + " at checking level " + std::to_string(level));
                    Watchdog watchdog(what);
                    CheckingLevel checking(level);
                    Evaluation evaluation(kLimit);
                    Json document = {{"node", node}, {"inputs", inputs}};
                    ++cases;
                    try {
                        ordwyn::NodeRequest request = ordwyn::ReadNodeRequest(evaluation, document);
                        Text(evaluation.Run(UString(node), request.inputs));
                    } catch (const Korvel::Memory::OutOfMemory& e) {
                        EXPECT_TRUE(mayExhaust) << "ran out of " << kLimit << " bytes: " << e.what();
                    } catch (const Korvel::AssertionFailed& e) {
                        EXPECT_GT(level, 0) << e.what();
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << e.what();
                    }
                }
            }
    }
    std::printf("[ figures  ] %zu edge-integer cases\n", cases);
}

namespace {

constexpr std::size_t kDepth = 100000;

Korvel::Rule::ObjectProxy* Nesting(Evaluation& evaluation, std::size_t depth)
{
    Korvel::Rule::ObjectProxy* value = evaluation.Integer(1);
    for (std::size_t i = 0; i < depth; ++i) value = evaluation.List({value});
    return value;
}

} // namespace

// Two separately built 100,000-level nestings (so that comparing them walks
// to the bottom) on each input port in turn, the other ports from the
// example, and on every port at once. No node may recurse on the depth.
TEST(Hardening, DeepNestingOnEveryPort)
{
    // Built once and lent to each node's evaluation: nodes never change
    // what they receive, and this one outlives them all.
    Evaluation nestings;
    const Korvel::Runtime::Values deep = {Nesting(nestings, kDepth), Nesting(nestings, kDepth)};
    for (const auto& t : ServedTemplates()) {
        const std::string node = t->GetName().str();
        CheckingLevel checking(1);
        Evaluation evaluation(std::size_t(256) << 20);
        ordwyn::NodeRequest example =
            ordwyn::ReadNodeRequest(evaluation, Json{{"node", node}, {"inputs", ExampleInputs(node)}});

        std::vector<std::string> targets;
        for (const auto& port : t->GetInputs()) targets.push_back(port->GetName().str());
        targets.push_back("");  // every port at once
        for (const std::string& target : targets) {
            SCOPED_TRACE(node + (target.empty() ? " on every port" : " on " + target));
            std::vector<Korvel::Runtime::Port> inputs = example.inputs;
            for (const auto& port : t->GetInputs()) {
                std::string name = port->GetName().str();
                if (!target.empty() && name != target) continue;
                auto it = std::find_if(inputs.begin(), inputs.end(), [&](const auto& p) { return p.name.str() == name; });
                if (it == inputs.end()) inputs.push_back({UString(name), deep});
                else it->values = deep;
            }
            Watchdog watchdog("the deep nesting of " + node + (target.empty() ? "" : " on " + target));
            auto start = std::chrono::steady_clock::now();
            try {
                Text(evaluation.Run(UString(node), inputs));
            } catch (const Korvel::AssertionFailed&) {
                // A host assertion on a value of the wrong class is an answer.
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            // Linear work on 200,000 lists takes milliseconds even under the
            // sanitizers; seconds mean the work grows with the square of the depth.
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
        }
    }
}

namespace {

struct Measured {
    int status;
    std::string out, err;
    double seconds;
};

// Runs the built command with its address space capped at `capMiB`
// (nothing when 0). Memory the host does not count has nowhere to hide
// then: past the cap malloc fails, and the command reports the plain
// "ordwyn: out of memory" of a refused allocation instead of the host's
// "out of memory: ..." error, or dies.
Measured RunCapped(const std::vector<std::string>& arguments, const std::string& input, long capMiB)
{
    char dir[] = "/tmp/ordwyn-hardening-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    std::string base(dir);
    std::ofstream(base + "/in", std::ios::binary) << input;
    std::vector<std::string> words = {ORDWYN_COMMAND_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Only async-signal-safe calls between fork and exec: other threads run.
    const std::string inPath = base + "/in", outPath = base + "/out", errPath = base + "/err";
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (capMiB > 0) {
            struct rlimit cap {static_cast<rlim_t>(capMiB) << 20, static_cast<rlim_t>(capMiB) << 20};
            setrlimit(RLIMIT_AS, &cap);
        }
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    Measured result{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(base + "/out"), Slurp(base + "/err"),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    fs::remove_all(base);
    return result;
}

// AddressSanitizer reserves terabytes of address space for its shadow.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kCapSlackMiB = 0;
#else
constexpr long kCapSlackMiB = 128;
#endif
long CapFor(long limitMiB) { return kCapSlackMiB ? limitMiB + kCapSlackMiB : 0; }

} // namespace

// The sizes a document can ask for end with the host's error through the
// command: status 1, one line on standard error, nothing on standard
// output, within seconds, and within an address space not much larger
// than the limit (a node that kept its working sequences outside the
// host's allocator would run into that cap first). The sizes below INT_MAX fit the first reservation and reach the limit
// a little at a time.
TEST(Hardening, HugeSizesStopAtTheMemoryLimit)
{
    constexpr long kLimitMiB = 64;
    const char* documents[] = {
        R"({"node": "ResizeList", "inputs": {"List": [1, 2, 3], "NewSize": 2147483647}})",
        R"({"node": "ResizeList", "inputs": {"List": [1, 2, 3], "NewSize": 10000000}})",
        R"({"node": "DuplicateData", "inputs": {"Data": ["a", "b"], "Number": 2147483647, "Order": true}})",
        R"({"node": "DuplicateData", "inputs": {"Data": ["a", "b"], "Number": 2147483647, "Order": false}})",
        R"({"node": "DuplicateData", "inputs": {"Data": [[1]], "Number": 5000000, "Order": false}})",
        R"({"node": "PartitionList", "inputs": {"List": [1, 2, 3], "Size": 2147483647}})",
        R"({"node": "PartitionList", "inputs": {"List": [1, 2, 3], "Size": [1000, 5000000]}})",
        R"({"node": "SubList", "inputs": {"List": [1, 2, 3], "IndexList": 5000000, "Wrap": true}})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        Watchdog watchdog(document);
        Measured result =
            RunCapped({"run", "--max-memory", std::to_string(kLimitMiB) + "M", "-"}, document, CapFor(kLimitMiB));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ordwyn: out of memory: the evaluation needs more than its limit of 64 MiB\n");
        EXPECT_LT(result.seconds, 10.0);
    }
}

// Lists may share items, so a graph can double its results node by node
// while the evaluation itself stays small: PartitionList with size 1 wraps
// the list, Merge puts that wrapper in twice. Twenty rounds hold 8 x 2^20
// leaves, some 75 MB of text: printing them must stop at the limit like
// any other use of memory.
TEST(Hardening, SharedItemsPrintWithinTheMemoryLimit)
{
    constexpr long kLimitMiB = 16;
    Json nodes = Json::object();
    for (int i = 0; i < 20; ++i) {
        Json list = i == 0 ? Json::array({1, 2, 3, 4, 5, 6, 7, 8}) : Json{{"from", "m" + std::to_string(i - 1) + ".MergedList"}};
        std::string wrapper = "p" + std::to_string(i);
        nodes[wrapper] = {{"node", "PartitionList"}, {"inputs", {{"List", list}, {"Size", 1}}}};
        nodes["m" + std::to_string(i)] = {
            {"node", "Merge"},
            {"inputs", {{"List1", {{"from", wrapper + ".Result"}}}, {"List2", {{"from", wrapper + ".Result"}}}}}};
    }
    Json document = {{"nodes", nodes}};
    Watchdog watchdog("printing shared items");
    Measured result = RunCapped({"run", "--max-memory", std::to_string(kLimitMiB) + "M", "-"}, document.dump(),
                                CapFor(kLimitMiB));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.size(), 0u);
    // The host's error, not a refused allocation ("ordwyn: out of memory").
    EXPECT_TRUE(result.err.starts_with("ordwyn: out of memory: ") && result.err.find('\n') == result.err.size() - 1)
        << result.err;
    EXPECT_LT(result.seconds, 10.0);
}

// Every input in fuzz/regressions/ once made the fuzz target fail; each
// must now give one of a document's ordinary outcomes.
TEST(Hardening, FuzzRegressionsReplay)
{
    EnsurePluginLoaded();
    fs::path dir = fs::path(ORDWYN_SOURCE_DIR) / "fuzz" / "regressions";
    ASSERT_TRUE(fs::exists(dir));
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() != ".md") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        Watchdog watchdog(input.string(), 30);
        EXPECT_NO_THROW(ordwyn::fuzz::EvaluateDocument(Slurp(input)));
    }
}
