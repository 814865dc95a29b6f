// ordwyn_bench: every node, run through the host evaluator as a host would
// call it, beside its bare-loop baseline, at 10^3 .. 10^6 items (quadratic
// nodes to 10^4). Before timing anything it checks, for every case, that the
// node and its baseline give the same outputs: the same proxies where items
// are passed through, equal new values where values are made.
//
//   ordwyn_bench [--smoke] [--max-n=N] [--sizes=N,N,...] [--own-cases] [--cold-from=N] [--clear-mib=M]
//                [google benchmark flags]
//
// --smoke: the check, then every benchmark at small n for a few iterations
// (what CI runs). --sizes: the sizes of the cases that are not quadratic
// (10^3 .. 10^6 unless told); --own-cases: only each node's own case, not
// its second workloads and worst cases. --cold-from: from this many items
// up (100000 unless told; 0 for never) every iteration starts with the
// caches cleared, by writing M MiB (96 unless told). bench/report runs the
// full suite and prints the table.
#include "Bench.h"

#include "Korvel/Checking.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex.h>
#include <unistd.h>
#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <unordered_set>

namespace ordwyn::bench {
namespace {

constexpr std::size_t kLimit = kBenchLimit;

// --sizes: the sizes of the cases that are not quadratic (10^3 .. 10^6 unless told).
std::vector<std::size_t> gLinearSizes = {1000, 10000, 100000, 1000000};

std::vector<std::size_t> Sizes(Growth growth, bool smoke, std::size_t maxN)
{
    std::vector<std::size_t> sizes;
    if (smoke) sizes = {growth == Growth::Quadratic ? 100u : 1000u};
    else if (growth == Growth::Quadratic) sizes = {1000, 10000};
    else sizes = gLinearSizes;
    std::erase_if(sizes, [&](std::size_t n) { return n > maxN; });
    return sizes;
}

// The inputs of the case being timed: built once for its node and baseline
// benchmarks (registered side by side), outside the timed loop.
struct Prepared {
    const Case* c = nullptr;
    std::size_t n = 0;
    std::unique_ptr<Evaluation> source;
    Inputs inputs;
};

const Inputs& Prepare(const Case& c, std::size_t n)
{
    static Prepared slot;
    if (slot.c != &c || slot.n != n) {
        slot.inputs = {};
        slot.source.reset(); // release the previous case first
        slot.source = std::make_unique<Evaluation>(kLimit);
        slot.inputs = c.build(*slot.source, n);
        slot.c = &c;
        slot.n = n;
    }
    return slot.inputs;
}

// ---- the check: node against baseline ----

void CollectInputs(const Inputs& inputs, std::unordered_set<const ObjectProxy*>& seen)
{
    std::vector<const ObjectProxy*> stack;
    for (const Port& p : inputs.ports) stack.insert(stack.end(), p.values.begin(), p.values.end());
    while (!stack.empty()) {
        const ObjectProxy* v = stack.back();
        stack.pop_back();
        if (!seen.insert(v).second) continue;
        if (IsListProxy(v)) {
            const auto& items = static_cast<const CompositeObjectProxy*>(v)->Items();
            stack.insert(stack.end(), items.begin(), items.end());
        }
    }
}

// A proxy that came in must come out as itself; a new one must equal the
// baseline's new one in class, type, nullness, validity and value.
bool Same(const ObjectProxy* a, const ObjectProxy* b, const std::unordered_set<const ObjectProxy*>& inputs)
{
    std::vector<std::pair<const ObjectProxy*, const ObjectProxy*>> stack{{a, b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x == y) continue;
        if (!x || !y || inputs.count(x) || inputs.count(y)) return false;
        if (x->GetClassId() != y->GetClassId() || x->GetKind() != y->GetKind() || x->isNull != y->isNull ||
            !(x->GetIdentifier() == y->GetIdentifier()) || x->IsMarkedValid() != y->IsMarkedValid())
            return false;
        using K = ObjectProxy::Kind;
        switch (x->GetKind()) {
        case K::List: {
            const auto& xs = static_cast<const CompositeObjectProxy*>(x)->Items();
            const auto& ys = static_cast<const CompositeObjectProxy*>(y)->Items();
            if (xs.size() != ys.size()) return false;
            for (std::size_t i = 0; i < xs.size(); ++i) stack.push_back({xs[i], ys[i]});
            break;
        }
        case K::String:
            if (static_cast<const Korvel::Rule::StringObjectProxy*>(x)->GetText() !=
                static_cast<const Korvel::Rule::StringObjectProxy*>(y)->GetText())
                return false;
            break;
        case K::Object:
            if (!x->isNull) return false; // only nulls of the generic class can be made twice alike
            break;
        default:
            if (!x->isNull && (x->ReadNumber() != y->ReadNumber() || x->ReadBoolean() != y->ReadBoolean()))
                return false;
        }
    }
    return true;
}

// Empty when they agree; else what differs.
std::string Compare(const Korvel::Runtime::Outcome& node, const Result& base, const Inputs& inputs)
{
    std::unordered_set<const ObjectProxy*> seen;
    CollectInputs(inputs, seen);
    std::ostringstream why;
    if (!node.messages.empty()) why << "the node reported: " << node.messages.front().text.str() << "; ";
    if (node.outputs.size() != base.size()) {
        why << "the node added " << node.outputs.size() << " outputs, the baseline " << base.size();
        return why.str();
    }
    for (std::size_t o = 0; o < base.size(); ++o) {
        const auto& got = node.outputs[o];
        const auto& want = base[o];
        if (got.name.str() != want.port) {
            why << "output " << o << " is '" << got.name.str() << "', the baseline's '" << want.port << "'";
            return why.str();
        }
        if (got.values.size() != want.values.size()) {
            why << "'" << want.port << "' holds " << got.values.size() << " values, the baseline's "
                << want.values.size();
            return why.str();
        }
        for (std::size_t i = 0; i < got.values.size(); ++i)
            if (!Same(got.values[i], want.values[i], seen)) {
                why << "'" << want.port << "' differs at value " << i;
                return why.str();
            }
    }
    return why.str();
}

bool CheckAll(const std::vector<Case>& cases, std::size_t large, std::size_t maxN)
{
    bool ok = true;
    for (const Case& c : cases) {
        std::size_t big = c.growth == Growth::Quadratic ? 300 : large;
        for (std::size_t n : {std::size_t(37), std::min(big, maxN)}) {
            Evaluation source(kLimit);
            Inputs inputs = c.build(source, n);
            Evaluation nodeRun(kLimit), baseRun(kLimit);
            Korvel::Runtime::Outcome outcome = nodeRun.Run(UString(c.node), inputs.ports);
            Result base = c.baseline(baseRun, inputs);
            std::string why = Compare(outcome, base, inputs);
            if (!why.empty()) {
                std::fprintf(stderr, "ordwyn_bench: %s at n = %zu: node and baseline differ: %s\n", c.name.c_str(), n,
                             why.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

// ---- the benchmarks ----

Group CaseGroup(const Case& c, std::size_t n)
{
    const std::string size = "/" + std::to_string(n);
    Group g{n, [&c, n] { Prepare(c, n); }, {}};
    g.sides.push_back({c.name + "/node" + size, [&c, n, node = UString(c.node)](Evaluation& run) {
                           Korvel::Runtime::Outcome outcome = run.Run(node, Prepare(c, n).ports);
                           benchmark::DoNotOptimize(outcome.outputs.data());
                       }});
    g.sides.push_back({c.name + "/base" + size, [&c, n](Evaluation& run) {
                           Result result = c.baseline(run, Prepare(c, n));
                           benchmark::DoNotOptimize(result.data());
                       }});
    return g;
}

// The user's --benchmark_filter, as the library reads it: a regular
// expression that a name must match, or not match after a leading '-'.
class Filter {
public:
    explicit Filter(std::string pattern)
    {
        if (!pattern.empty() && pattern[0] == '-') {
            negated_ = true;
            pattern.erase(0, 1);
        }
        if (pattern.empty() || pattern == "all") pattern = ".";
        if (regcomp(&regex_, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
            std::fprintf(stderr, "ordwyn_bench: the filter '%s' is no regular expression\n", pattern.c_str());
            std::exit(2);
        }
    }
    ~Filter() { regfree(&regex_); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    bool Matches(const std::string& name) const { return (regexec(&regex_, name.c_str(), 0, nullptr, 0) == 0) != negated_; }

private:
    regex_t regex_;
    bool negated_ = false;
};

std::string Escaped(const std::string& name)
{
    std::string out;
    for (char ch : name) {
        if (std::strchr(".[]{}()\\*+?^$|", ch)) out += '\\';
        out += ch;
    }
    return out;
}

// One reporter for the runs of every group: the context is told once, the
// end once, at the end.
class Forwarder : public benchmark::BenchmarkReporter {
public:
    explicit Forwarder(std::unique_ptr<benchmark::BenchmarkReporter> to) : to_(std::move(to)) {}
    bool ReportContext(const Context& context) override
    {
        if (told_) return true;
        told_ = true;
        return to_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override { to_->ReportRuns(runs); }
    void End() { to_->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> to_;
    bool told_ = false;
};

// The CPU seconds of one iteration of `work`, timed as the benchmark times it.
double TimeOnce(const std::function<void(Evaluation&)>& work, std::size_t n)
{
    if (Cold(n)) ClearCaches();
    Evaluation run(kLimit);
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work(run);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

// What an iteration of the cold sizes needs at least: the timed work of a
// repetition then lasts this long, unless the size's cap comes first.
constexpr double kColdRepetitionSeconds = 0.1;
constexpr benchmark::IterationCount kColdIterationsAtLeast = 3;

// Runs one group's benchmarks (those the filter lets through) by
// themselves: their inputs are built once for all of the group's
// repetitions, which the library runs in random order among the group.
void RunGroup(const Group& g, const Filter& filter, bool smoke, Forwarder& reporter)
{
    std::string pattern;
    for (const auto& side : g.sides)
        if (filter.Matches(side.name)) pattern += (pattern.empty() ? "" : "|") + Escaped(side.name);
    if (pattern.empty()) return;
    g.prepare();
    benchmark::IterationCount iterations = 0;
    if (smoke) {
        iterations = 2;
    } else if (Cold(g.n)) {
        // A repetition of a slow iteration needs fewer of them: the
        // longest side's one untimed run says how many fill the time.
        double longest = 0;
        for (const auto& side : g.sides) longest = std::max(longest, TimeOnce(side.work, g.n));
        const double wanted = std::ceil(kColdRepetitionSeconds / std::max(longest, 1e-9));
        iterations = std::clamp<benchmark::IterationCount>(static_cast<benchmark::IterationCount>(
                                                               std::min(wanted, 1e9)),
                                                           kColdIterationsAtLeast, ColdIterations(g.n));
    }
    for (const auto& side : g.sides) {
        if (!filter.Matches(side.name)) continue;
        auto* b = benchmark::RegisterBenchmark(side.name.c_str(), [work = side.work, n = g.n](benchmark::State& state) {
            TimeFresh(state, n, work);
        });
        if (iterations) b->Iterations(iterations);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter, "^(" + pattern + ")(/iterations:[0-9]+)?$");
}

const char* Kind(Growth g) { return g == Growth::Linear ? "linear" : g == Growth::NLogN ? "nlogn" : "quadratic"; }

} // namespace

// Writing a buffer three times the size of the last-level cache evicts the
// inputs, the allocator's recycled blocks and their page translations: the
// iteration then reads its lists from memory, at any size, as a host does
// when it evaluates values made a while ago. Without this, a 10^5 case runs
// from the caches and a 10^6 case from memory, and the step between the two
// hides how a node's own work grows.
std::size_t gClearMiB = 96; // changed by --clear-mib

void ClearCaches()
{
    static std::vector<unsigned char> sweep(gClearMiB << 20);
    for (std::size_t i = 0; i < sweep.size(); i += 64) ++sweep[i];
    benchmark::DoNotOptimize(sweep.data());
    benchmark::ClobberMemory();
}

// Cleared caches cost more than most iterations do: the cold sizes run a
// number of iterations fixed before they run (as many as take
// kColdRepetitionSeconds, from 3 up to this cap) instead of filling a
// minimum time, which would clear the caches thousands of times for a fast
// node.
std::size_t gColdFrom = 100000;
bool Cold(std::size_t n) { return gColdFrom != 0 && n >= gColdFrom; }
benchmark::IterationCount ColdIterations(std::size_t n) { return std::max<std::size_t>(10, 2000000 / n); }

} // namespace ordwyn::bench

int main(int argc, char** argv)
{
    using namespace ordwyn::bench;
    bool smoke = false, ownCases = false;
    std::size_t maxN = static_cast<std::size_t>(-1);
    std::string format = "console";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
        else if (std::strcmp(argv[i], "--own-cases") == 0) ownCases = true;
        else if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            gLinearSizes.clear();
            for (const char* p = argv[i] + 8; *p;) {
                char* end = nullptr;
                const std::size_t n = std::strtoull(p, &end, 10);
                if (end == p || n == 0 || (*end && *end != ',')) {
                    std::fprintf(stderr, "ordwyn_bench: --sizes takes sizes above 0, such as --sizes=1000,1000000\n");
                    return 2;
                }
                gLinearSizes.push_back(n);
                p = *end ? end + 1 : end;
            }
        }
        else if (std::strncmp(argv[i], "--max-n=", 8) == 0) maxN = std::strtoull(argv[i] + 8, nullptr, 10);
        else if (std::strncmp(argv[i], "--cold-from=", 12) == 0) gColdFrom = std::strtoull(argv[i] + 12, nullptr, 10);
        else if (std::strncmp(argv[i], "--clear-mib=", 12) == 0) gClearMiB = std::strtoull(argv[i] + 12, nullptr, 10);
        else {
            if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) format = argv[i] + 19;
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

    // Freed memory stays mapped: each iteration then measures the work, not
    // the kernel mapping and zeroing fresh pages for the allocator, as in a
    // long-running host that evaluates again and again. Node and baseline
    // run under the same policy.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    static Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    MACH__checking_level = 0;

    static std::vector<Case> cases;
    AddInspectionCases(cases);
    AddCullingCases(cases);
    AddRestructuringCases(cases);
    AddCombiningCases(cases);
    AddReplacementCases(cases);
    AddMatchingCases(cases);
    AddMatchingKindCases(cases);

    if (!CheckAll(cases, 1000, maxN)) return 1;
    if (!CheckBulk()) return 1;
    std::fprintf(stderr, "ordwyn_bench: %zu cases agree with their baselines; the bulk makers with the one-by-one\n",
                 cases.size());

    benchmark::AddCustomContext("ordwyn.nodes", [&] {
        std::string nodes;
        for (const Case& c : cases) nodes += (nodes.empty() ? "" : ",") + c.name + "=" + c.node;
        return nodes;
    }());
    benchmark::AddCustomContext("ordwyn.growth", [&] {
        std::string kinds;
        for (const Case& c : cases) kinds += (kinds.empty() ? "" : ",") + c.name + "=" + Kind(c.growth);
        return kinds;
    }());
    benchmark::AddCustomContext("ordwyn.ratio", [&] {
        std::string targets;
        for (const Case& c : cases)
            if (c.ratioTarget > 0) targets += (targets.empty() ? "" : ",") + c.name + "=" + std::to_string(c.ratioTarget);
        return targets;
    }());
    // Case by case and size by size: a group's inputs are built once, and
    // its sides' repetitions are taken in turn.
    std::vector<Group> groups;
    for (const Case& c : cases)
        if (!ownCases || c.name == c.node)
            for (std::size_t n : Sizes(c.growth, smoke, maxN)) groups.push_back(CaseGroup(c, n));
    AddBulkGroups(groups, Sizes(Growth::Linear, smoke, maxN));
    const Filter filter(benchmark::GetBenchmarkFilter());
    std::unique_ptr<benchmark::BenchmarkReporter> display;
    if (format == "json") display = std::make_unique<benchmark::JSONReporter>();
    else if (format == "csv") display = std::make_unique<benchmark::CSVReporter>();
    else
        display = std::make_unique<benchmark::ConsoleReporter>(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                                                   : benchmark::ConsoleReporter::OO_Tabular);
    Forwarder reporter(std::move(display));
    for (const Group& g : groups) RunGroup(g, filter, smoke, reporter);
    reporter.End();
    benchmark::Shutdown();
    return 0;
}
