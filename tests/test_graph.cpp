// Graph documents: wiring, order, refusals, and the DOT and tree views.
#include "Harness.h"

using namespace ordwyn::test;

// The producers' lengths are chosen so that each wire leaves its own trace. "a" counts 1, 2, 3 and
// gives 3; "b" receives that single 3 and gives 1; "total" receives 3, 1, 3 and gives 3.
TEST(Graph, WiresCarryValuesInDependencyOrder)
{
    // Written consumer first: the producer must still run first.
    const char graph[] = R"({"nodes": {
        "total": {"node": "ListLength", "inputs": {"List": {"from": ["a.Length", "b.Length", "a.Length"]}}},
        "a": {"node": "ListLength", "inputs": {"List": [1, 2, 3]}},
        "b": {"node": "ListLength", "inputs": {"List": {"from": "a.Length"}}}
    }})";
    CommandResult r = RunCommand("run -", graph);
    ASSERT_EQ(r.status, 0) << r.err;
    // Needs ordered_json: plain nlohmann::json sorts its keys, and a, b, total is also
    // alphabetical, so a wrong order would go unnoticed.
    auto out = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> order;
    for (const auto& [id, _] : out["nodes"].items()) order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "total"}));
    // The wire brings one value, the number 3, so the length is 1. A 3 here would mean that the
    // list of "a" itself had been passed on.
    EXPECT_EQ(out["nodes"]["b"]["outputs"][0]["values"], nlohmann::json::parse("[1]"));
    // Naming a.Length twice counts twice: dropping the duplicate would give 2.
    EXPECT_EQ(out["nodes"]["total"]["outputs"][0]["values"], nlohmann::json::parse("[3]"));
}

TEST(Graph, AWireFromAMissingOutputIsConnectedButEmpty)
{
    // CountSubLists adds no output for an empty list; the consumer's port is
    // still connected (ListEmpty answers true, as for an empty port).
    const char graph[] = R"({"nodes": {
        "count": {"node": "CountSubLists", "inputs": {"List": []}},
        "empty": {"node": "ListEmpty", "inputs": {"List": {"from": "count.Count"}}}
    }})";
    CommandResult r = RunCommand("run -", graph);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Canonical(r.out), Canonical(R"({"nodes": {
        "count": {"outputs": [], "messages": []},
        "empty": {"outputs": [{"port": "Result", "values": [true]}], "messages": []}}})"));
}

// Each document is refused as a whole: status 2, nothing on standard output, even where a node
// such as "a" with List [1] could have run by itself.
TEST(Graph, BadGraphsAreRefusedNamingTheFault)
{
    struct Row {
        const char* graph;
        // A fragment looked for anywhere in standard error, so the wording around it may change
        // freely.
        const char* says;
    } rows[] = {
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "b.Length"}}},
                       "b": {"node": "ListLength", "inputs": {"List": {"from": "a.Length"}}}}})", "cycle through a, b"},
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "a.Length"}}}}})", "cycle through a"},
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "zz.Length"}}}}})", "unknown node id 'zz'"},
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1]}},
                       "b": {"node": "ListLength", "inputs": {"List": {"from": "a.Count"}}}}})", "has no output port 'Count'"},
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"Lst": [1]}}}})", "nodes.a.inputs.Lst: node 'ListLength' has no input port 'Lst'"},
        {R"({"nodes": {"a": {"node": "Nope"}}})", "unknown node 'Nope'"},
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "aLength"}}}}})", "a wire is \"ID.PORT\""},
        {R"({"nodes": {}})", "must be an object from node id to node"},
        {R"({"node": "ListLength", "inputs": {"List": {"from": "a.Length"}}})", "wires need a graph document"},
    };
    for (const Row& row : rows) {
        // All rows share the same checks, so the trace is what tells which document failed.
        SCOPED_TRACE(row.graph);
        CommandResult r = RunCommand("run -", row.graph);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

// In a node's label the inputs come first, then id and type, then the outputs. The in_ and out_
// prefixes keep an input and an output of the same name apart, and the edges refer to these field
// names.
TEST(Graph, DotShowsNodesPortsAndWires)
{
    const char graph[] = R"({"nodes": {
        "a": {"node": "ListLength", "inputs": {"List": [1]}},
        "b": {"node": "ListEmpty", "inputs": {"List": {"from": "a.Length"}}},
        "c": {"node": "NullItem", "inputs": {"Item": {"from": "a.Length"}}},
        "d": {"node": "ListItem", "inputs": {"list": [5, 6], "Index": {"from": "a.Length"}}}}})";
    CommandResult r = RunCommand("graph - --dot", graph);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("digraph ordwyn {", 0), 0u) << r.out;
    // In a raw string \n stays a backslash and an n, which DOT itself turns into a line break. The
    // "=" marks a port given a literal value.
    EXPECT_NE(r.out.find(R"("a" [label="{{<in_List> List =}|a\n(ListLength)|{<out_Length> Length}}"];)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("a":"out_Length" -> "b":"in_List";)"), std::string::npos) << r.out;
    // Several ports on a side: one field each, in the template's order.
    EXPECT_NE(r.out.find(R"("c" [label="{{<in_Item> Item}|c\n(NullItem)|{<out_NullFlags> NullFlags|<out_InvalidFlags> )"
                         R"(InvalidFlags|<out_Description> Description}}"];)"),
              std::string::npos)
        << r.out;
    // Shows all three input states: "list" has a literal and gets "=", Index is wired and IsWrap
    // is unset, and neither of these does.
    EXPECT_NE(r.out.find(R"("d" [label="{{<in_list> list =|<in_Index> Index|<in_IsWrap> IsWrap}|d\n(ListItem)|)"
                         R"({<out_OutputItem> OutputItem}}"];)"),
              std::string::npos)
        << r.out;
}

TEST(Graph, TreeFormatShowsPathsAndTypes)
{
    const char graph[] = R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [[1, [2]], "x"]}}}})";
    CommandResult r = RunCommand("run - --format tree", graph);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, indentation included. "(1 value)" counts what the port holds;
    // the 2 is the length of the outer list, whose items are [1, [2]] and "x".
    EXPECT_EQ(r.out, "a\n  outputs\n    Length (1 value)\n      [0]  Integer  2\n  messages (none)\n");
}
