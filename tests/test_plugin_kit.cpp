// What the plug-in kit promises an author: a template's description and its
// ports' descriptions reach the catalogue (nodes --json), the library's own
// keep theirs, and a document naming a node of the library's plug-in when
// that plug-in is not loaded hears which plug-in to add.
#include "Harness.h"

#include "Korvel/Documents/Catalogue.h"
#include "Toolkit.h"

#include <filesystem>

using namespace ordwyn::test;
namespace ListManagement = Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

namespace {

// Walks the list in order and answers with a pointer into the vector it was given, so the result
// lasts no longer than that vector. A name that is not there gives a null pointer, which callers
// must test before they read through it.
const ordwyn::CatalogueNode* Find(const std::vector<ordwyn::CatalogueNode>& catalogue, const std::string& name)
{
    for (const ordwyn::CatalogueNode& node : catalogue)
        if (node.name == name) return &node;
    return nullptr;
}

// Builds the catalogue anew on each call, so it shows the templates declared at that moment. The
// node is returned as a copy, since the array it is found in goes away with the loop; a default
// Json stands for a name not found.
Json JsonOf(const std::string& name)
{
    for (const Json& node : ordwyn::CatalogueJson(ordwyn::Catalogue()))
        if (node["name"] == name) return node;
    return Json();
}

} // namespace

TEST(PluginKit, DescriptionsOfATemplateAndItsPortsReachTheCatalogue)
{
    using ListManagement::INodeLogic;
    // Held in an optional so that the registrar outlives the block below, where the template it is
    // given ends, and can still be destroyed in mid-test by the reset further down.
    std::optional<Rule::NodeTemplateRegistrar> declared;
    {
        // The host keeps its own copy: the description outlives the one given.
        Rule::NodeTemplate described = ListManagement::DescribeTemplate(
            "KitDescribed", Rule::Identifier("Tests::KitDescribedNodeTemplate"), INodeLogic::PerCombination,
            "Picks from `List`.",
            {{"List", Rule::Types::List(), "the list"}, {"Index", Rule::Types::Integer(), true, "one position"},
             {"Plain", Rule::Types::Integer(), true}, {"Named", Rule::Types::String(), std::string("a string's text")}},
            {{"Item", Rule::Types::Object(), "the item"}, {"Bare", Rule::Types::Object()}});
        declared.emplace(described);
    }
    // This form gives no text for the template nor for its ports. The registrar stays alive to the
    // end of the test, so the JSON checks below still find KitPlain.
    Rule::NodeTemplateRegistrar plain(ListManagement::DescribeTemplate(
        "KitPlain", Rule::Identifier("Tests::KitPlainNodeTemplate"), INodeLogic::WholeLists,
        {{"List", Rule::Types::List()}}, {{"Count", Rule::Types::Integer()}}));

    // Kept in a local because `node` and the port references in the rows point into it. It must be
    // taken while `declared` still holds its registrar.
    const auto catalogue = ordwyn::Catalogue();
    const ordwyn::CatalogueNode* node = Find(catalogue, "KitDescribed");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->description, "Picks from `List`.");
    // An assertion rather than an expectation: the rows below index inputs 0 to 3, which must
    // exist before they are read.
    ASSERT_EQ(node->inputs.size(), 4u);
    // The rows cover the ways a port can be written. Index gives the flag and then a text and
    // keeps both; Plain gives the flag alone and has an empty text; Named gives a std::string
    // straight after its type, which must arrive as the description and leave perItem false. The
    // outputs give no flag, yet are per item, the template being declared PerCombination.
    struct Row {
        const ordwyn::CataloguePort& port;
        bool perItem;
        const char* description;
    } rows[] = {
        {node->inputs[0], false, "the list"},   {node->inputs[1], true, "one position"},
        {node->inputs[2], true, ""},            {node->inputs[3], false, "a string's text"},
        {node->outputs[0], true, "the item"},   {node->outputs[1], true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port.name);
        EXPECT_EQ(row.port.perItem, row.perItem);
        EXPECT_EQ(row.port.description, row.description);
    }
    // In JSON a port's description is there only where the template gives one.
    Json json = JsonOf("KitDescribed");
    EXPECT_EQ(json["description"], "Picks from `List`.");
    // Whole objects are compared, so a key too many fails as well as a wrong value. For Plain,
    // below, this is what shows that the description key is left out rather than empty.
    EXPECT_EQ(json["inputPorts"][1],
              Json::parse(R"({"name": "Index", "type": "Integer", "takes": "item", "description": "one position"})"));
    EXPECT_EQ(json["inputPorts"][2], Json::parse(R"({"name": "Plain", "type": "Integer", "takes": "item"})"));
    EXPECT_EQ(json["outputPorts"][0],
              Json::parse(R"({"name": "Item", "type": "Object", "gives": "item", "description": "the item"})"));

    // Without descriptions, as before them: none anywhere.
    Json bare = JsonOf("KitPlain");
    // A template differs from its ports here: its description key stays, with an empty text, when
    // none was given.
    EXPECT_EQ(bare["description"], "");
    EXPECT_FALSE(bare["inputPorts"][0].contains("description"));
    // The library's own keep the library's descriptions, and give no port one.
    Json library = JsonOf("RemoveNull");
    EXPECT_EQ(library["description"], "Drops the null items (top level only; a list holding nulls stays).");
    EXPECT_FALSE(library["inputPorts"][0].contains("description"));

    // Destroying the registrar withdraws the template, so a catalogue built afterwards no longer
    // lists it.
    declared.reset();
    EXPECT_EQ(Find(ordwyn::Catalogue(), "KitDescribed"), nullptr);
}

TEST(PluginKit, ANodeOfTheLibrarysPluginNotLoadedNamesThePluginToAdd)
{
    // The message is expected to show the resolved path, with links and dots followed. canonical
    // throws if the file does not exist.
    const std::string library = std::filesystem::canonical(ORDWYN_PLUGIN_PATH).string();
    const std::string hint = "RemoveNull is a node of the library's own plug-in, which is not loaded (a --plugin given "
                             "replaces it; add --plugin " + library + ")";
    // Starts with a space because it is appended directly to "run -". Naming this plug-in takes
    // the place of the library's own, which is how RemoveNull comes to have no logic.
    const std::string tally = std::string(" --plugin ") + ORDWYN_TEST_PLUGIN_TALLY;
    struct Row {
        const char* name;
        std::string arguments, document;
        int status;
        std::string says; // on standard error
        // Whether the advice about the library's plug-in appears at all. `says` is only searched
        // for as a part of the output, so without this a stray hint after an expected refusal
        // would go unnoticed.
        bool hinted;
    } rows[] = {
        {"one node", "run -" + tally, R"({"node": "RemoveNull", "inputs": {"InputList": [1, null]}})", 2,
         "no node logic is registered for node 'RemoveNull': " + hint, true},
        {"in a graph after a plug-in's node", "run -" + tally,
         R"({"nodes": {"t": {"node": "Tally", "inputs": {"List": [1]}},
                       "r": {"node": "RemoveNull", "inputs": {"InputList": [1, null]}}}})",
         2, "no node logic is registered for node 'RemoveNull': " + hint, true},
        // A plug-in's node whose plug-in is not loaded: which one would serve
        // it is not known.
        {"a node no loaded plug-in declares", "run -", R"({"node": "Tally", "inputs": {"List": [1]}})", 2,
         "unknown node 'Tally'", false},
        // Other refusals of a node that is served stay as they were.
        {"a served node, a wrong port", "run -" + tally, R"({"node": "Tally", "inputs": {"Lst": [1]}})", 2,
         "node 'Tally' has no input port 'Lst'", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandResult r = RunCommand(row.arguments, row.document);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("library's own plug-in") != std::string::npos, row.hinted) << r.err;
    }
}

// Each row spoils one text of a template that is otherwise good, so a refusal can only come from
// that text, and the message must say which one it was.
TEST(PluginKit, TextsThatAreNotUtf8AreRefusedAtDeclaration)
{
    using ListManagement::INodeLogic;
    // The defaults make a template that is accepted; a row names only the member it changes.
    struct Parts {
        std::string name = "KitText", id = "Tests::KitTextNodeTemplate", description, port = "List",
                    portType = "List", portDescription, family;
    };
    auto declare = [](const Parts& p) {
        // Ports and template are constructed directly, so that each text, the port's type and the
        // family prefix included, can be set from raw bytes.
        Rule::NodeTemplate::Ports inputs{
            std::make_shared<Rule::NodePort>(UString(p.port), Rule::Identifier(p.portType), false, UString(p.portDescription))};
        std::vector<UString> families;
        // An empty prefix means no family at all, so the other rows do not declare one.
        if (!p.family.empty()) families.push_back(UString(p.family));
        // The registrar is returned as a temporary and so is built in the caller's variable. A
        // refusal is thrown out of this expression, and then there is no registrar to destroy.
        return Rule::NodeTemplateRegistrar(Rule::NodeTemplate(UString(p.name), Rule::Identifier(p.id), false, inputs, {},
                                                              families, UString(p.description)));
    };
    // A hex escape runs on for as long as hex digits follow, so a letter from A to F placed right
    // after one would change the byte. In the identifier row the N ends it.
    struct Row {
        const char* what;
        Parts parts;
        const char* says; // "" for a template that is declared
    } rows[] = {
        {"a description in several scripts", {.description = "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E"}, ""},
        {"the highest code point", {.description = "\xF4\x8F\xBF\xBF"}, ""},
        {"a stray continuation byte", {.description = "a\x80"}, "with a description that is not UTF-8"},
        {"an overlong form", {.description = "\xC0\xAF"}, "with a description that is not UTF-8"},
        {"an overlong three-byte form", {.description = "\xE0\x80\xAF"}, "with a description that is not UTF-8"},
        {"a surrogate", {.description = "\xED\xA0\x80"}, "with a description that is not UTF-8"},
        {"beyond U+10FFFF", {.description = "\xF4\x90\x80\x80"}, "with a description that is not UTF-8"},
        {"a cut sequence", {.description = "\xE2\x82"}, "with a description that is not UTF-8"},
        {"a Latin-1 byte", {.description = "caf\xE9"}, "with a description that is not UTF-8"},
        {"the name", {.name = "Kit\xFF"}, "declares a template whose name is not UTF-8"},
        {"the identifier", {.id = "Tests::\xFFNodeTemplate"}, "with an identifier that is not UTF-8"},
        {"a port name", {.port = "L\xFF"}, "with an input port name that is not UTF-8"},
        {"a port type", {.portType = "\xFF"}, "with the input port 'List' of a type that is not UTF-8"},
        {"a port description", {.portDescription = "\xFF"},
         "with the input port 'List' described by a text that is not UTF-8"},
        {"a family prefix", {.family = "\xFF"}, "with a port family prefix that is not UTF-8"},
    };
    // Taken once, before any row: accepted or refused, each row must bring the count back to this
    // number.
    const std::size_t templates = Korvel::Runtime::Templates().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // `declared` lives inside the try block, so an accepted template is withdrawn before the
        // count is compared below.
        try {
            auto declared = declare(row.parts);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here.
            EXPECT_STREQ(row.says, "") << "declared";
            // What is declared prints.
            EXPECT_NO_THROW(ordwyn::CatalogueText());
        } catch (const Korvel::Runtime::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
            // Needed because searching for an empty text succeeds in any message: without it, a
            // row meant to be declared would pass when refused. The string_view makes this compare
            // characters, not pointers.
            EXPECT_NE(std::string_view(row.says), "") << e.what();
        }
        EXPECT_EQ(Korvel::Runtime::Templates().size(), templates);
    }
}
