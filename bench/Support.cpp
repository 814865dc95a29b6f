/*
 * Builds the benchmark inputs and the pieces from which bare-loop baselines make their outputs.
 * The input makers fill a source evaluation with integers, booleans, nulls or shuffled numbers,
 * which depend only on their arguments. A baseline then reads its ports by name and either passes
 * the pointers on or makes new proxies through a factory helper borrowed from the evaluation being
 * timed.
 */
#include "Bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>

namespace ordwyn::bench {

const Values& Inputs::operator[](std::string_view port) const
{
    // Gives a port that isn't there something to refer to after the return: a misspelled name
    // reads as an empty port, not as an error.
    static const Values none;
    for (const Port& p : ports)
        if (p.name.str() == port) return p.values;
    return none;
}

// The seed depends on n alone, cut to its low 32 bits, so the check and both timed runs of a size
// see the same input; n = 0 seeds with 17.
std::mt19937 Engine(std::size_t n) { return std::mt19937(static_cast<std::uint32_t>(n * 2654435761u + 17u)); }

Values Integers(Evaluation& source, std::size_t n, const std::function<int(std::size_t)>& value)
{
    Values values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) values.push_back(source.Integer(value(i)));
    return values;
}

Values Booleans(Evaluation& source, std::size_t n, const std::function<bool(std::size_t)>& value)
{
    Values values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) values.push_back(source.Boolean(value(i)));
    return values;
}

Values Numbered(Evaluation& source, std::size_t n, int from)
{
    // With from = 5 and n = 3 the values are 5, 6, 7; from + n - 1 must fit in an int.
    return Integers(source, n, [from](std::size_t i) { return from + static_cast<int>(i); });
}

Values WithNulls(Evaluation& source, std::size_t n)
{
    Values items;
    items.reserve(n);
    // Nulls fall at 2, 6, 10 and so on, and the others keep their index as value: n = 8 gives 0,
    // 1, null, 3, 4, 5, null, 7.
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(i % 4 == 2 ? source.Null(ObjectProxy::Kind::Integer) : source.Integer(static_cast<int>(i)));
    return items;
}

Values Permutation(Evaluation& source, std::size_t n)
{
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto engine = Engine(n);
    std::shuffle(order.begin(), order.end(), engine);
    return Integers(source, n, [&](std::size_t i) { return order[i]; });
}

Port P(const char* name, Values values) { return Port{UString(name), std::move(values)}; }

Values CopyIn(const Inputs& inputs, std::string_view port)
{
    const Values& values = inputs[port];
    // Copies pointers, not proxies, so what a baseline passes through is still the proxy that came
    // in, as the check demands.
    return Values(values.begin(), values.end());
}

ProxyList SingularListIn(const Inputs& inputs, std::string_view port)
{
    const Values& values = inputs[port];
    return ProxyList(values.begin(), values.end());
}

void CopyOut(Result& result, const char* port, const Values& values)
{
    result.push_back({port, Values(values.begin(), values.end())});
}

void CombinationOut(std::initializer_list<std::pair<const UString*, ObjectProxy*>> outputs)
{
    ProxyMap map;
    for (const auto& [name, value] : outputs) map.emplace(*name, value);
    // Nothing reads the map, so without this the compiler could drop the work of filling it.
    benchmark::DoNotOptimize(&map);
}

namespace {
const UString& ValueAttribute()
{
    // Looked up once, so that the timed loops don't pay for it at each item.
    static const UString name = Korvel::Rule::IntegerObjectProxyTemplate::GetValuePropertyAttributeName();
    return name;
}
} // namespace

ObjectProxy* Make::Integer(int value)
{
    static const Identifier type = Korvel::Rule::IntegerObjectProxyTemplate::GetIdentifier();
    ObjectProxy* proxy = Korvel::Rule::Factory::CreateObjectProxy(helper_, type);
    proxy->SetPropertyValue(ValueAttribute(), value);
    return proxy;
}

ObjectProxy* Make::Boolean(bool value)
{
    static const Identifier type = Korvel::Rule::BooleanObjectProxyTemplate::GetIdentifier();
    ObjectProxy* proxy = Korvel::Rule::Factory::CreateObjectProxy(helper_, type);
    proxy->SetPropertyValue(ValueAttribute(), value);
    return proxy;
}

CompositeObjectProxy* Make::List(const Identifier& type, ProxyList&& items)
{
    CompositeObjectProxy* list = Korvel::Rule::Factory::CreateCompositeObjectProxy(helper_, type);
    list->Set(std::move(items));
    return list;
}

CompositeObjectProxy* Make::List(const Identifier& type, const ObjectProxy* const* begin, const ObjectProxy* const* end)
{
    CompositeObjectProxy* list = Korvel::Rule::Factory::CreateCompositeObjectProxy(helper_, type);
    // An empty range leaves the list as the factory made it. The casts are needed because the list
    // holds pointers to non-const proxies.
    if (begin != end) list->Set(ProxyList(const_cast<ObjectProxy* const*>(begin), const_cast<ObjectProxy* const*>(end)));
    return list;
}

Result WithFactory(Evaluation& run, const char* node, const std::function<void(Make&, Result&)>& body)
{
    Result result;
    // The body has to run inside this call, which supplies the helper that Make creates proxies
    // with; the result lives outside it to be returned.
    run.WithHelper(UString(node), [&](NodeExecutionHelper& helper) {
        Make make(helper);
        body(make, result);
    });
    return result;
}

} // namespace ordwyn::bench
