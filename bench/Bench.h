#pragma once
// The benchmark cases: for each node, how to build its inputs at n items and
// its baseline, the same result computed by a bare loop over plain vectors
// of proxies. The baseline is the limit a node can approach: it copies each
// input port once (as the host's GetInput does), computes, and copies each
// output once (as the host's AddOutput does). Nested lists are read with
// CompositeObjectProxy::Get into one reused buffer, the cheapest read the
// node interface allows. New proxies come from the same host factory the
// nodes use.
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Rule/ObjectProxy.h"
#include "Korvel/Runtime/Runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ordwyn::bench {

using Korvel::UString;
using Korvel::Rule::CompositeObjectProxy;
using Korvel::Rule::Identifier;
using Korvel::Rule::NodeExecutionHelper;
using Korvel::Rule::ObjectProxy;
using Korvel::Rule::ObjectProxyUtility;
using Korvel::Rule::ProxyList;
using Korvel::Rule::ProxyMap;
using Korvel::Runtime::Evaluation;
using Korvel::Runtime::Port;
using Korvel::Runtime::Values;

// How a node's work must grow with n: the table judges linear nodes against
// the growth target, and runs quadratic ones to 10^4 only.
enum class Growth { Linear, NLogN, Quadratic };

struct Inputs {
    std::vector<Port> ports; // in document order

    const Values& operator[](std::string_view port) const; // empty when unconnected
};

struct Output {
    std::string port;
    Values values;
};
using Result = std::vector<Output>;

struct Case {
    std::string name; // the row of the table
    std::string node; // the template it runs
    Growth growth;
    // Builds the inputs at n items; their proxies live in `source`.
    std::function<Inputs(Evaluation& source, std::size_t n)> build;
    // The bare-loop result, computed in `run` (which owns any new proxy).
    std::function<Result(Evaluation& run, const Inputs& inputs)> baseline;
    // How far the node may stay behind its baseline at the largest size
    // (0: the report's default for linear nodes).
    double ratioTarget = 0;
};

// ---- building inputs ----

// A random engine seeded by the size: the inputs are the same on every run.
std::mt19937 Engine(std::size_t n);
Values Integers(Evaluation& source, std::size_t n, const std::function<int(std::size_t)>& value);
Values Booleans(Evaluation& source, std::size_t n, const std::function<bool(std::size_t)>& value);
// n items of n/2 classes from `offset` on, each class twice (the second
// time with `twin` set), shuffled: make(k, twin) makes an item of class k.
template <class Make> Values EachTwiceShuffled(std::size_t n, int offset, Make&& make)
{
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto engine = Engine(n + static_cast<std::size_t>(offset));
    std::shuffle(order.begin(), order.end(), engine);
    Values items;
    items.reserve(n);
    for (int o : order) items.push_back(make(o / 2 + offset, o % 2 != 0));
    return items;
}
// The integers from, from + 1, ..., n of them, in order.
Values Numbered(Evaluation& source, std::size_t n, int from = 0);
// Numbered, with every fourth item (2, 6, 10, ...) a null integer instead.
Values WithNulls(Evaluation& source, std::size_t n);
// The integers 0 .. n-1 in a shuffled order.
Values Permutation(Evaluation& source, std::size_t n);
// One port holding `values`.
Port P(const char* name, Values values);

// ---- baselines ----

// The one copy of an input port that the host's GetInput implies.
Values CopyIn(const Inputs& inputs, std::string_view port);
// A list port of a singular node: the host hands it over as a list proxy
// (its one copy), whose items the node may read in place.
ProxyList SingularListIn(const Inputs& inputs, std::string_view port);
// The one copy of an output that the host's AddOutput implies.
void CopyOut(Result& result, const char* port, const Values& values);
// A singular node's copy out, once per combination: the map of output port
// names to values that is the only way its interface hands a result over.
void CombinationOut(std::initializer_list<std::pair<const UString*, ObjectProxy*>> outputs);

// Makes proxies as a node does, inside a live execution of `node`.
class Make {
public:
    explicit Make(NodeExecutionHelper& helper) : helper_(&helper) {}
    ObjectProxy* Integer(int value);
    ObjectProxy* Boolean(bool value);
    CompositeObjectProxy* List(const Identifier& type, ProxyList&& items);
    CompositeObjectProxy* List(const Identifier& type, const ObjectProxy* const* begin, const ObjectProxy* const* end);
    NodeExecutionHelper* Helper() const { return helper_; }

private:
    NodeExecutionHelper* helper_;
};

// Runs `body` inside a live execution of `node` (so that the factory works),
// as the host does around a node.
Result WithFactory(Evaluation& run, const char* node, const std::function<void(Make&, Result&)>& body);

// Integer value as the host reads it (0 for a null).
inline int IntegerOf(const ObjectProxy* p) { return Korvel::Rule::IntegerObjectProxy::GetInteger(p); }
inline bool BooleanOf(const ObjectProxy* p) { return Korvel::Rule::BooleanObjectProxy::GetBoolean(p); }
inline bool IsListProxy(const ObjectProxy* p) { return p && p->GetKind() == ObjectProxy::Kind::List; }

// The items of a nested list, read into a reused buffer.
inline const ProxyList& ItemsOf(const ObjectProxy* list, ProxyList& buffer)
{
    buffer.clear();
    static_cast<const CompositeObjectProxy*>(list)->Get(buffer);
    return buffer;
}

// ---- the cases, by group ----
void AddInspectionCases(std::vector<Case>& cases);
void AddCullingCases(std::vector<Case>& cases);
void AddRestructuringCases(std::vector<Case>& cases);
void AddCombiningCases(std::vector<Case>& cases);
void AddReplacementCases(std::vector<Case>& cases);
void AddMatchingCases(std::vector<Case>& cases);
// The matching nodes on integers only and on strings only (CasesMatchingKinds.cpp).
void AddMatchingKindCases(std::vector<Case>& cases);

// ---- timing (Main.cpp) ----

// Every evaluation's memory limit: generous, as the budget only counts here.
inline constexpr std::size_t kBenchLimit = std::size_t(16) << 30;
// From how many items up an iteration starts with the caches cleared.
bool Cold(std::size_t n);
void ClearCaches();
// The most iterations a benchmark at a cold size runs.
benchmark::IterationCount ColdIterations(std::size_t n);

// Times `work` (given a fresh evaluation each iteration), from cleared
// caches at the cold sizes.
template <class Work> void TimeFresh(benchmark::State& state, std::size_t n, Work work)
{
    const bool cold = Cold(n);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            ClearCaches();
            state.ResumeTiming();
        }
        Evaluation run(kBenchLimit);
        work(run);
        benchmark::ClobberMemory();
    }
    state.counters["n"] = static_cast<double>(n);
}

// Benchmarks at one size that run by themselves, their repetitions in
// random order among them: the sides of one comparison (a node and its
// baseline), on inputs that `prepare` builds once for all of them.
struct Group {
    std::size_t n;
    std::function<void()> prepare;
    struct Side {
        std::string name; // CASE/SIDE/N
        std::function<void(Evaluation&)> work;
    };
    std::vector<Side> sides;
};

// ---- values in bulk (CasesBulk.cpp) ----

// Whether the bulk makers make what the one-by-one makers make.
bool CheckBulk();
// "Making KIND/bulk|one by one|CullN/N" at each size.
void AddBulkGroups(std::vector<Group>& groups, const std::vector<std::size_t>& sizes);

} // namespace ordwyn::bench
