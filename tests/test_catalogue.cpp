// The node catalogue that editors and scripts read: checked against the
// template declarations and the README's node reference, read as text here so
// that neither the host's catalogue nor the description table grades itself.
#include "Harness.h"

#include "Korvel/Documents/Catalogue.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace ordwyn::test;

namespace {

// A file that cannot be opened gives an empty string and no error here. The callers then see no
// lines, and their tests fail on the entry count or on the missing README row.
std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(ORDWYN_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the declarations say of one template, in the catalogue's JSON form.
struct Declared {
    std::string execution;
    // Each starts as an empty array, not as JSON null, so that a template without such ports
    // compares equal to the catalogue's `[]`.
    Json inputPorts = Json::array(), outputPorts = Json::array(), families = Json::array();
};

// Takes one macro call per line and builds the entries up as it goes, so the order of lines
// matters: a template's TEMPLATE line has to come before its OUTPUT lines, and its INPUT lines
// before its FAMILY lines.
std::map<std::string, Declared> ReadDeclarations()
{
    std::map<std::string, Declared> declared;
    std::istringstream def(ReadSource("host/include/Korvel/ListManagement/NodeTemplates.def"));
    std::string line;
    while (std::getline(def, line)) {
        // KORVEL_WHAT(ARG, ARG, ...)
        auto open = line.find('(');
        // Blank lines, comments and preprocessor lines fall out here. So does a call that is split
        // over several lines or has anything after its closing bracket.
        if (!line.starts_with("KORVEL_") || open == std::string::npos || !line.ends_with(")")) continue;
        // 7 is the length of `KORVEL_`. In `KORVEL_INPUT(A, B)` the bracket is at 12, so this
        // takes 5 characters, `INPUT`.
        const std::string what = line.substr(7, open - 7);
        std::vector<std::string> args;
        // The 2 leaves out both brackets: for `KORVEL_INPUT(A, B)`, 18 characters long, 4
        // characters from position 13 give `A, B`.
        std::stringstream list(line.substr(open + 1, line.size() - open - 2));
        // Only leading spaces are trimmed. Every argument needs some other character, since
        // `substr` throws when `find_first_not_of` finds none.
        for (std::string arg; std::getline(list, arg, ',');) args.push_back(arg.substr(arg.find_first_not_of(' ')));
        // The first mention of a template creates its entry; later lines with the same first
        // argument add to it.
        Declared& t = declared[args[0]];
        if (what == "TEMPLATE") t.execution = args[1] == "Singular" ? "singular" : "lists";
        else if (what == "INPUT")
            t.inputPorts.push_back({{"name", args[1]}, {"type", args[2]}, {"takes", args[3] == "Item" ? "item" : "list"}});
        else if (what == "OUTPUT")
            t.outputPorts.push_back({{"name", args[1]}, {"type", args[2]}, {"gives", t.execution == "singular" ? "item" : "list"}});
        else if (what == "FAMILY" || what == "ANY_FAMILY") {
            // ANY_FAMILY has no prefix of its own. The empty string stands for ports of any name,
            // as in the MergePatternV1 row further down.
            std::string prefix = what == "FAMILY" ? args[1] : "";
            std::string type = "List";
            // A family takes the type of the input port that bears its prefix as a name, as
            // Weave's `List1` family does from port `List1`. With no such port it stays `List`.
            for (const Json& port : t.inputPorts)
                if (port["name"] == prefix) type = port["type"];
            t.families.push_back({{"prefix", prefix}, {"type", type}, {"takes", "list"}});
        }
    }
    return declared;
}

Json CatalogueNow()
{
    // This has to come first: the tests below expect every row to say that its node is registered.
    EnsurePluginLoaded();
    return ordwyn::CatalogueJson(ordwyn::Catalogue());
}

} // namespace

TEST(Catalogue, EveryNodeAndPortAsDeclared)
{
    std::map<std::string, Declared> declared = ReadDeclarations();
    Json catalogue = CatalogueNow();
    // Equal counts come first, then each catalogue name is looked up among the declarations. The
    // fixed 47 keeps two equally short lists from passing; a new template means changing it here
    // and in the command's test of `nodes`.
    ASSERT_EQ(catalogue.size(), declared.size());
    ASSERT_EQ(catalogue.size(), 47u);
    for (const Json& node : catalogue) {
        const std::string name = node["name"];
        SCOPED_TRACE(name);
        // Has to stop the test on an unknown name, because `declared[name]` would quietly insert
        // an empty entry.
        ASSERT_TRUE(declared.count(name));
        const Declared& d = declared[name];
        EXPECT_EQ(node["registered"], true);
        EXPECT_EQ(node["execution"], d.execution);
        // These are JSON arrays, so the order of the ports is compared as well as their contents.
        EXPECT_EQ(node["inputPorts"], d.inputPorts);
        EXPECT_EQ(node["outputPorts"], d.outputPorts);
        EXPECT_EQ(node["families"], d.families);
        // The plain name lists stay as they were, for readers of the older form.
        for (const char* side : {"inputs", "outputs"}) {
            // The expected names are taken from the detailed rows of the same node, which were
            // checked against the declarations just above.
            Json names = Json::array();
            for (const Json& port : node[std::string(side) == "inputs" ? "inputPorts" : "outputPorts"]) names.push_back(port["name"]);
            EXPECT_EQ(node[side], names) << side;
        }
    }
}

TEST(Catalogue, ExactRows)
{
    Json catalogue = CatalogueNow();
    std::map<std::string, Json> byName;
    // A name that the catalogue lacks leaves a null value here, which dumps as `null` and so fails
    // its row below.
    for (const Json& node : catalogue) byName[node["name"]] = node;
    struct Row {
        const char* name;
        const char* json;
    } rows[] = {
        {"CullN", R"({"name": "CullN", "registered": true, "inputs": ["listBase", "frequency"], "outputs": ["outputList"],
            "execution": "lists",
            "description": "\"Remove at Frequency\": counting items from 1, drops every item whose count is a multiple of `frequency` (1 removes all, 3 removes the 3rd, 6th, ...).",
            "inputPorts": [{"name": "listBase", "type": "List", "takes": "list"}, {"name": "frequency", "type": "Integer", "takes": "list"}],
            "outputPorts": [{"name": "outputList", "type": "List", "gives": "list"}], "families": []})"},
        // A singular node: the list port is taken whole, the others one item per execution.
        {"SubList", R"({"name": "SubList", "registered": true, "inputs": ["List", "IndexList", "Wrap"], "outputs": ["SubLists", "Indices"],
            "execution": "singular",
            "description": "One execution per `IndexList` value N: the items at positions 0..N on `SubLists` and those positions as new integers on `Indices`.",
            "inputPorts": [{"name": "List", "type": "List", "takes": "list"}, {"name": "IndexList", "type": "Integer", "takes": "item"},
                           {"name": "Wrap", "type": "Boolean", "takes": "item"}],
            "outputPorts": [{"name": "SubLists", "type": "List", "gives": "item"}, {"name": "Indices", "type": "List", "gives": "item"}],
            "families": []})"},
        // A family of any name beside the template's one input.
        {"MergePatternV1", R"({"name": "MergePatternV1", "registered": true, "inputs": ["Pattern"], "outputs": ["ResultingList"],
            "execution": "lists",
            "description": "Every port other than `Pattern` is a list port, numbered from 1 in the node's port order.",
            "inputPorts": [{"name": "Pattern", "type": "Integer", "takes": "list"}],
            "outputPorts": [{"name": "ResultingList", "type": "List", "gives": "list"}],
            "families": [{"prefix": "", "type": "List", "takes": "list"}]})"},
        {"Weave", R"({"name": "Weave", "registered": true, "inputs": ["List0", "List1", "Pattern"], "outputs": ["List"],
            "execution": "lists",
            "description": "List 0 is `List0`; lists 1, 2, … are the non-empty ports whose names begin with `List1`, in name order (an empty one takes no number).",
            "inputPorts": [{"name": "List0", "type": "List", "takes": "list"}, {"name": "List1", "type": "List", "takes": "list"},
                           {"name": "Pattern", "type": "Integer", "takes": "list"}],
            "outputPorts": [{"name": "List", "type": "List", "gives": "list"}],
            "families": [{"prefix": "List1", "type": "List", "takes": "list"}]})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Parsing and dumping the literal removes its line breaks and indentation, so the rows can
        // be laid out freely.
        EXPECT_EQ(byName[row.name].dump(), Json::parse(row.json).dump());
    }
}

// Each description is the first sentence of the node's row in the README, so
// the two cannot drift apart. A sentence ends at ". " outside parentheses.
TEST(Catalogue, DescriptionsAreTheNodeReferencesFirstSentences)
{
    std::map<std::string, std::string> firstSentence;
    std::istringstream readme(ReadSource("README.md"));
    for (std::string line; std::getline(readme, line);) {
        // | `Name` | text ... or | `Name` (`NameNodeLogic`) | text ...
        if (!line.starts_with("| `")) continue;
        auto close = line.find('`', 3);
        // Searching from the closing backquote skips whatever else the first cell holds, such as a
        // second name in brackets.
        auto cell = line.find(" | ", close);
        if (close == std::string::npos || cell == std::string::npos) continue;
        const std::string name = line.substr(3, close - 3);
        std::string text = line.substr(cell + 3);
        std::string sentence;
        int depth = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            // Drops the backslash alone. The bar is met on the next turn, where the test below
            // sees the backslash before it in `text` and keeps it.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] == '|') continue; // an escaped table bar
            if (c == '|' && (i == 0 || text[i - 1] != '\\')) break;                 // the end of the cell
            sentence += c;
            // Counts open brackets so that a full stop inside them does not end the sentence. In
            // CullN's `(1 removes all, ... 6th, ...).` the dots inside are at depth 1, and the
            // sentence ends at the stop after the bracket.
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (c == '.' && depth == 0 && (i + 1 == text.size() || text[i + 1] == ' ')) break;
        }
        // `emplace` keeps the first row when a name appears twice. The trim removes the blank left
        // before the cell's closing bar when no full stop ended the sentence; for text of blanks
        // alone, `npos + 1` is 0 and the result is empty.
        firstSentence.emplace(name, sentence.substr(0, sentence.find_last_not_of(" ") + 1));
    }
    Json catalogue = CatalogueNow();
    for (const Json& node : catalogue) {
        const std::string name = node["name"];
        SCOPED_TRACE(name);
        ASSERT_TRUE(firstSentence.count(name)) << "no row in the README's node reference";
        EXPECT_EQ(node["description"], firstSentence[name]);
    }
    // An unknown name gives an empty description, not an error.
    EXPECT_EQ(ordwyn::NodeDescription("NoSuchNode"), "");
}
