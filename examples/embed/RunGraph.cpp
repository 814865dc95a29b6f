// Flattens a nested list, drops every second item and reverses what is
// left, the list given by the program: prints [3,4,5].
#include "Korvel/Documents/Runner.h"

#include <iostream>

int main()
{
    Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_FILE); // the 47 nodes, for as long as graphs run
    std::string_view graph = R"({"inputs": {"numbers": []}, "nodes": {
        "flat": {"node": "FlattenList", "inputs": {"List": {"input": "numbers"}}},
        "halved": {"node": "CullN", "inputs": {"listBase": {"from": "flat.List"}, "frequency": 2}},
        "reversed": {"node": "ReverseList", "inputs": {"List": {"from": "halved.outputList"}}}}})";
    ordwyn::RunSettings settings;
    settings.inputs["numbers"] = ordwyn::Parse("[[5, 1], [4, [2]], 3]");
    settings.select = "reversed.ReversedList";
    std::cout << ordwyn::RunDocument(graph, settings).Text() << '\n'; // [3,4,5]
}
