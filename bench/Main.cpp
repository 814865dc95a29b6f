// ordwyn_bench: every node, run through the host evaluator as a host would
// call it, beside its bare-loop baseline, at 10^3 .. 10^6 items (quadratic
// nodes to 10^4). Before timing anything it checks, for every case, that the
// node and its baseline give the same outputs: the same proxies where items
// are passed through, equal new values where values are made.
//
//   ordwyn_bench [--smoke] [--max-n=N] [--cold-from=N] [--clear-mib=M] [google benchmark flags]
//
// --smoke: the check, then every benchmark at small n for a few iterations
// (what CI runs). --cold-from: from this many items up (100000 unless told;
// 0 for never) every iteration starts with the caches cleared, by writing
// M MiB (96 unless told). bench/report
// runs the full suite and prints the table.
#include "Bench.h"

#include "Korvel/Checking.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

std::vector<std::size_t> Sizes(Growth growth, bool smoke, std::size_t maxN)
{
    std::vector<std::size_t> sizes;
    if (smoke) sizes = {growth == Growth::Quadratic ? 100u : 1000u};
    else if (growth == Growth::Quadratic) sizes = {1000, 10000};
    else sizes = {1000, 10000, 100000, 1000000};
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

void TimeNode(benchmark::State& state, const Case* c, std::size_t n)
{
    const Inputs& inputs = Prepare(*c, n);
    const UString node(c->node);
    TimeFresh(state, n, [&](Evaluation& run) {
        Korvel::Runtime::Outcome outcome = run.Run(node, inputs.ports);
        benchmark::DoNotOptimize(outcome.outputs.data());
    });
}

void TimeBaseline(benchmark::State& state, const Case* c, std::size_t n)
{
    const Inputs& inputs = Prepare(*c, n);
    TimeFresh(state, n, [&](Evaluation& run) {
        Result result = c->baseline(run, inputs);
        benchmark::DoNotOptimize(result.data());
    });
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
// fixed number of iterations instead of filling a minimum time.
std::size_t gColdFrom = 100000;
bool Cold(std::size_t n) { return gColdFrom != 0 && n >= gColdFrom; }
benchmark::IterationCount ColdIterations(std::size_t n) { return std::max<std::size_t>(10, 6000000 / n); }

void SetIterations(benchmark::internal::Benchmark* b, std::size_t n, bool smoke)
{
    if (smoke) b->Iterations(2);
    else if (Cold(n)) b->Iterations(ColdIterations(n));
}

} // namespace ordwyn::bench

int main(int argc, char** argv)
{
    using namespace ordwyn::bench;
    bool smoke = false;
    std::size_t maxN = static_cast<std::size_t>(-1);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
        else if (std::strncmp(argv[i], "--max-n=", 8) == 0) maxN = std::strtoull(argv[i] + 8, nullptr, 10);
        else if (std::strncmp(argv[i], "--cold-from=", 12) == 0) gColdFrom = std::strtoull(argv[i] + 12, nullptr, 10);
        else if (std::strncmp(argv[i], "--clear-mib=", 12) == 0) gClearMiB = std::strtoull(argv[i] + 12, nullptr, 10);
        else rest.push_back(argv[i]);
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

    if (!CheckAll(cases, 1000, maxN)) return 1;
    if (!CheckBulk()) return 1;
    std::fprintf(stderr, "ordwyn_bench: %zu cases agree with their baselines; the bulk makers with the one-by-one\n",
                 cases.size());

    for (const Case& c : cases)
        for (std::size_t n : Sizes(c.growth, smoke, maxN)) {
            const std::string size = std::to_string(n);
            std::string nodeName = c.name, baseName = c.name;
            nodeName.append("/node/").append(size);
            baseName.append("/base/").append(size);
            auto* node = benchmark::RegisterBenchmark(nodeName.c_str(), TimeNode, &c, n);
            auto* base = benchmark::RegisterBenchmark(baseName.c_str(), TimeBaseline, &c, n);
            for (auto* b : {node, base}) SetIterations(b, n, smoke);
        }
    AddBulkBenchmarks(Sizes(Growth::Linear, smoke, maxN), smoke);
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
