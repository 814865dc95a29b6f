// The cases of TakeEveryNth, run by the host runtime with the library's
// plug-in and this one loaded side by side.
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace Korvel;

namespace {

struct Case {
    const char* name;
    std::vector<int> list;
    std::optional<int> step; // none: the port is not connected
    std::vector<int> expected;
    bool refused = false; // an error on Step, no output
};

std::vector<int> Integers(const Runtime::Values& values)
{
    std::vector<int> ints;
    for (const Rule::ObjectProxy* v : values) ints.push_back(Rule::IntegerObjectProxy::GetInteger(v));
    return ints;
}

bool Check(const Case& c)
{
    Runtime::Evaluation evaluation;
    Runtime::Values list;
    for (int i : c.list) list.push_back(evaluation.Integer(i));
    std::vector<Runtime::Port> inputs{{UString("List"), list}};
    if (c.step) inputs.push_back({UString("Step"), {evaluation.Integer(*c.step)}});
    Runtime::Outcome outcome = evaluation.Run(UString("TakeEveryNth"), inputs);
    if (c.refused)
        return outcome.outputs.empty() && outcome.messages.size() == 1 && outcome.messages[0].port == UString("Step") &&
               outcome.messages[0].text == UString("The step must be positive!");
    if (!outcome.messages.empty() || outcome.outputs.size() != 1) return false;
    // Items pass through: the very proxies that arrived.
    for (const Rule::ObjectProxy* item : outcome.outputs[0].values)
        if (std::find(list.begin(), list.end(), item) == list.end()) return false;
    return Integers(outcome.outputs[0].values) == c.expected;
}

} // namespace

int main()
{
    Runtime::Plugin library(LIBRARY_PLUGIN);
    Runtime::Plugin node(NODE_PLUGIN);
    const Case cases[] = {
        {"every second", {1, 2, 3, 4, 5}, 2, {1, 3, 5}},
        {"a step past the end keeps the first", {1, 2, 3}, 7, {1}},
        {"no step keeps every item", {1, 2, 3}, std::nullopt, {1, 2, 3}},
        {"an empty list gives an empty output", {}, 3, {}},
        {"a step of 0 is refused", {1, 2}, 0, {}, true},
        {"a negative step is refused", {1, 2}, -2, {}, true},
    };
    int failed = 0;
    for (const Case& c : cases)
        if (!Check(c)) {
            std::printf("failed: %s\n", c.name);
            ++failed;
        }
    // The library's own nodes are served beside it.
    Runtime::Evaluation evaluation;
    if (evaluation.Run(UString("ListLength"), {{UString("List"), {evaluation.Integer(1)}}}).outputs.size() != 1) {
        std::printf("failed: the library's ListLength\n");
        ++failed;
    }
    std::printf("%d of %zu cases failed\n", failed, std::size(cases) + 1);
    return failed == 0 ? 0 : 1;
}
