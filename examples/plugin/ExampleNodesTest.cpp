// The cases of TakeEveryNth and ItemAt, run by the host runtime with the
// library's plug-in and this one loaded side by side.
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace Korvel;

namespace {

// One row of the table in main, filled by position, so the order of the fields matters; a row that
// leaves out the last one expects a run without messages.
struct Case {
    const char* name;
    const char* node;
    std::vector<int> list;
    const char* parameter; // the second input port
    std::vector<int> given; // its values; none: the port is not connected
    std::vector<int> expected;
    const char* message = nullptr; // the one message expected, on `parameter`
};

std::vector<int> Integers(const Runtime::Values& values)
{
    std::vector<int> ints;
    for (const Rule::ObjectProxy* v : values) ints.push_back(Rule::IntegerObjectProxy::GetInteger(v));
    return ints;
}

bool Check(const Case& c)
{
    // Each case gets an evaluation of its own, and its input proxies are made from the one that
    // runs the node.
    Runtime::Evaluation evaluation;
    Runtime::Values list;
    for (int i : c.list) list.push_back(evaluation.Integer(i));
    std::vector<Runtime::Port> inputs{{UString("List"), list}};
    // An empty `given` leaves the port out altogether, so a row cannot describe a port that is
    // connected but has no values.
    if (!c.given.empty()) {
        Runtime::Values given;
        for (int i : c.given) given.push_back(evaluation.Integer(i));
        inputs.push_back({UString(c.parameter), given});
    }
    Runtime::Outcome outcome = evaluation.Run(UString(c.node), inputs);
    // Repeats of the message are accepted: indices 3, 1, -3 on a list of two warn for 3 and for -3
    // (2 - 3 = -1), and still give 20. The outputs are compared below in either case.
    if (c.message) {
        if (outcome.messages.empty()) return false;
        for (const Runtime::Message& m : outcome.messages)
            if (m.port != UString(c.parameter) || m.text != UString(c.message)) return false;
    } else if (!outcome.messages.empty()) {
        return false;
    }
    // No output port and an empty one count as the same here, so `expected` {} fits both a refused
    // step and an empty list.
    Runtime::Values out = outcome.outputs.empty() ? Runtime::Values() : outcome.outputs[0].values;
    // Items pass through: the very proxies that came in.
    for (const Rule::ObjectProxy* item : out)
        if (std::find(list.begin(), list.end(), item) == list.end()) return false;
    return Integers(out) == c.expected;
}

} // namespace

int main()
{
    // Declared ahead of the evaluations, so both plug-ins are destroyed after them.
    Runtime::Plugin library(LIBRARY_PLUGIN);
    Runtime::Plugin nodes(NODE_PLUGIN);
    const char* step = "The step must be positive!";
    const char* outside = "The index is outside the list.";
    const Case cases[] = {
        {"every second", "TakeEveryNth", {1, 2, 3, 4, 5}, "Step", {2}, {1, 3, 5}},
        {"a step past the end keeps the first", "TakeEveryNth", {1, 2, 3}, "Step", {7}, {1}},
        {"no step keeps every item", "TakeEveryNth", {1, 2, 3}, "Step", {}, {1, 2, 3}},
        {"an empty list gives an empty output", "TakeEveryNth", {}, "Step", {3}, {}},
        {"a step of 0 is an error", "TakeEveryNth", {1, 2}, "Step", {0}, {}, step},
        {"a negative step is an error", "TakeEveryNth", {1, 2}, "Step", {-2}, {}, step},
        {"one item per index", "ItemAt", {10, 20, 30}, "Index", {2, 0, 1}, {30, 10, 20}},
        {"negative indices count from the end", "ItemAt", {10, 20, 30}, "Index", {-1, -3}, {30, 10}},
        {"no index is 0", "ItemAt", {10, 20}, "Index", {}, {10}},
        {"an index outside is a warning, the others still give", "ItemAt", {10, 20}, "Index", {3, 1, -3}, {20}, outside},
        {"an empty list has no item", "ItemAt", {}, "Index", {0}, {}, outside},
    };
    int failed = 0;
    for (const Case& c : cases)
        if (!Check(c)) {
            std::printf("failed: %s: %s\n", c.node, c.name);
            ++failed;
        }
    // The library's own nodes are served beside them.
    Runtime::Evaluation evaluation;
    // Looks only at the number of output ports, not at the length the node gives.
    if (evaluation.Run(UString("ListLength"), {{UString("List"), {evaluation.Integer(1)}}}).outputs.size() != 1) {
        std::printf("failed: the library's ListLength\n");
        ++failed;
    }
    // The added 1 is the ListLength check, which is not a row of the table: 11 + 1 = 12.
    std::printf("%d of %zu cases failed\n", failed, std::size(cases) + 1);
    return failed == 0 ? 0 : 1;
}
