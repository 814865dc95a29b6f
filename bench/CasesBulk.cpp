// Values in bulk: an embedder's native arrays made into a port's values by
// the bulk makers, beside the one-by-one makers (the baseline) and beside
// CullN run on the values made, the cheapest a node's run on them gets.
#include "Bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>

namespace ordwyn::bench {

namespace {

// The native data of one kind at n items, and how each side makes it.
struct Native {
    std::vector<std::int32_t> integers;
    std::vector<double> doubles;
    std::unique_ptr<bool[]> booleans; // a std::vector<bool> gives no span
    std::vector<std::string> texts;
    // Each view points into the string at the same index of `texts`, so `texts` must not grow or
    // change while the views are in use.
    std::vector<std::string_view> views;
    // The size the arrays were built for; 0 until a build has finished.
    std::size_t n = 0;
};

// Keeps the data of one size only: a call with another n rebuilds the same static object, so a
// reference from an earlier call then shows the new size's data.
const Native& NativeData(std::size_t n)
{
    static Native data;
    // Size 0 is rebuilt on each call, since n also reads 0 when nothing has been built yet.
    if (data.n == n && n != 0) return data;
    // Empties the vectors, which the loop below only appends to, and sets n back to 0 while the
    // data is incomplete.
    data = {};
    auto engine = Engine(n);
    std::uniform_int_distribution<std::int32_t> integer(INT32_MIN, INT32_MAX);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    data.booleans = std::make_unique<bool[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        data.integers.push_back(integer(engine));
        data.doubles.push_back(real(engine));
        data.booleans[i] = (engine() & 1) != 0;
        // Short words, and every eighth one longer than a string keeps inside itself.
        std::string text = i % 8 == 7 ? "a longer item, past the inline room " : "item ";
        // The index makes each text distinct: i = 7 ends the long text with 7, i = 8 gives "item
        // 8".
        text += std::to_string(i);
        data.texts.push_back(std::move(text));
    }
    // A separate pass, once `texts` has its final size: growing the vector moves its strings, and
    // a short string's characters may move with it, which would leave earlier views dangling.
    for (const std::string& t : data.texts) data.views.push_back(t);
    data.n = n;
    return data;
}

struct Kind {
    const char* name;
    Values (*bulk)(Evaluation&, const Native&);
    Values (*single)(Evaluation&, const Native&);
};

// Entries are told apart by address in CullInputs, and the groups keep pointers to them, so the
// table must outlive all the groups.
const Kind kKinds[] = {
    {"integers", [](Evaluation& e, const Native& d) { return e.Integers(d.integers); },
     [](Evaluation& e, const Native& d) {
         Values v;
         v.reserve(d.n);
         for (std::int32_t x : d.integers) v.push_back(e.Integer(x));
         return v;
     }},
    {"doubles", [](Evaluation& e, const Native& d) { return e.Doubles(d.doubles); },
     [](Evaluation& e, const Native& d) {
         Values v;
         v.reserve(d.n);
         for (double x : d.doubles) v.push_back(e.Double(x));
         return v;
     }},
    {"booleans", [](Evaluation& e, const Native& d) { return e.Booleans(std::span<const bool>(d.booleans.get(), d.n)); },
     [](Evaluation& e, const Native& d) {
         Values v;
         v.reserve(d.n);
         for (std::size_t i = 0; i < d.n; ++i) v.push_back(e.Boolean(d.booleans[i]));
         return v;
     }},
    {"strings", [](Evaluation& e, const Native& d) { return e.Strings(d.views); },
     [](Evaluation& e, const Native& d) {
         Values v;
         v.reserve(d.n);
         for (std::string_view x : d.views) v.push_back(e.String(x));
         return v;
     }},
};

// CullN's inputs: the values the bulk maker made, kept for the size.
const std::vector<Port>& CullInputs(const Kind& kind, std::size_t n)
{
    // One set of inputs is kept, keyed by kind and size; asking for another pair replaces it and
    // ends the life of the earlier proxies.
    static const Kind* madeKind = nullptr;
    static std::size_t madeN = 0;
    static std::unique_ptr<Evaluation> source;
    static std::vector<Port> ports;
    if (madeKind != &kind || madeN != n) {
        // The old ports go first, as their proxies belong to the evaluation that the next line
        // destroys.
        ports.clear();
        source = std::make_unique<Evaluation>(kBenchLimit);
        Values frequency{source->Integer(3)};
        ports = {P("listBase", kind.bulk(*source, NativeData(n))), P("frequency", frequency)};
        madeKind = &kind;
        madeN = n;
    }
    return ports;
}

} // namespace

bool CheckBulk()
{
    // Covers the empty array, a small one with four of the long strings (i = 7, 15, 23, 31), and a
    // large one.
    for (std::size_t n : {std::size_t(0), std::size_t(37), std::size_t(5000)}) {
        const Native& data = NativeData(n);
        for (const Kind& kind : kKinds) {
            Evaluation a(kBenchLimit), b(kBenchLimit);
            Values bulk = kind.bulk(a, data), single = kind.single(b, data);
            // Sizes are compared first, so the loop never indexes past the end of `single`; it
            // stops at the first difference.
            bool same = bulk.size() == single.size();
            for (std::size_t i = 0; same && i < bulk.size(); ++i) {
                const ObjectProxy *x = bulk[i], *y = single[i];
                // The class ids are compared before the casts, so the kind of x alone can decide
                // how both are read: strings by text, the other kinds by number and boolean.
                same = x->GetClassId() == y->GetClassId() && x->isNull == y->isNull &&
                       (x->GetKind() == ObjectProxy::Kind::String
                            ? static_cast<const Korvel::Rule::StringObjectProxy*>(x)->GetText() ==
                                  static_cast<const Korvel::Rule::StringObjectProxy*>(y)->GetText()
                            : x->ReadNumber() == y->ReadNumber() && x->ReadBoolean() == y->ReadBoolean());
            }
            if (!same) {
                std::fprintf(stderr, "ordwyn_bench: making %s in bulk at n = %zu differs from one by one\n", kind.name, n);
                return false;
            }
        }
    }
    return true;
}

void AddBulkGroups(std::vector<Group>& groups, const std::vector<std::size_t>& sizes)
{
    for (const Kind& kind : kKinds)
        for (std::size_t n : sizes) {
            const std::string prefix = std::string("Making ") + kind.name + "/";
            const std::string size = "/" + std::to_string(n);
            // The closures run after this loop has ended, so they hold a pointer into the static
            // table.
            const Kind* k = &kind;
            // Building CullN's inputs also fills NativeData for n, so the sides that follow find
            // the native arrays ready and don't count the cost of generating them.
            Group g{n, [k, n] { CullInputs(*k, n); }, {}};
            g.sides.push_back({prefix + "bulk" + size, [k, n](Evaluation& run) {
                                   Values values = k->bulk(run, NativeData(n));
                                   // Marks the result as used, so that the compiler can't drop the
                                   // work that made it.
                                   benchmark::DoNotOptimize(values.data());
                               }});
            g.sides.push_back({prefix + "one by one" + size, [k, n](Evaluation& run) {
                                   Values values = k->single(run, NativeData(n));
                                   benchmark::DoNotOptimize(values.data());
                               }});
            // The node's name is converted once, when the closure is made, and so stays out of the
            // measured work.
            g.sides.push_back({prefix + "CullN" + size, [k, n, node = UString("CullN")](Evaluation& run) {
                                   Korvel::Runtime::Outcome outcome = run.Run(node, CullInputs(*k, n));
                                   benchmark::DoNotOptimize(outcome.outputs.data());
                               }});
            groups.push_back(std::move(g));
        }
}

} // namespace ordwyn::bench
