// The document library against hostile and unlucky input: graphs that
// outlive their plug-in, binary values that claim to be the reader's own
// packing, reads that must stay inside a run's limits, results that grow
// with the square of a graph, keys made to collide, messages that quote
// input, names that are nearly right, and DOT port ids.
#include "Harness.h"

#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Runner.h"
#include "Korvel/Documents/Text.h"

#include "Korvel/Rule/NodeLogic.h"

#include "documents/src/Reading.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <set>

using namespace ordwyn::test;

namespace {

// The message of what `body` throws as `E`; fails when it throws nothing.
template <class E> std::string MessageOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return "";
}

ordwyn::RunSettings Limits(std::size_t memory, double seconds = 0)
{
    ordwyn::RunSettings settings;
    settings.memoryLimit = memory;
    settings.timeLimit = std::chrono::duration<double>(seconds);
    return settings;
}

// A chain of `n` CullN nodes, each failing and wired from the one before.
std::string FailingChain(std::size_t n)
{
    std::string text = R"({"nodes": {"n0": {"node": "CullN", "inputs": {"listBase": [1, 2], "frequency": -1}})";
    for (std::size_t i = 1; i < n; ++i)
        text += ",\"n" + std::to_string(i) + R"(": {"node": "CullN", "inputs": {"listBase": {"from": "n)" +
                std::to_string(i - 1) + R"(.outputList"}, "frequency": -1}})";
    return text + "}}";
}

// libstdc++'s std::hash of a string (Murmur-based, fixed seed) is inverted
// block by block: keys of 16 bytes whose first block differs and whose
// second is chosen to bring the state back to one value all share a hash.
constexpr std::uint64_t kMul = (std::uint64_t(0xc6a4a793) << 32) + 0x5bd1e995;

std::uint64_t Inverse(std::uint64_t a)
{
    std::uint64_t x = a; // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}

std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }

std::vector<std::string> CollidingKeys(std::size_t count)
{
    const std::uint64_t inverse = Inverse(kMul);
    const std::uint64_t start = 0xc70f6907ull ^ (16 * kMul);
    const std::uint64_t target = 0x0123456789abcdefull;
    std::vector<std::string> keys;
    for (std::uint64_t i = 0; keys.size() < count; ++i) {
        const std::uint64_t first = 0x6b00000000000000ull | i; // printable enough for a key, never repeated
        const std::uint64_t state = (start ^ (ShiftMix(first * kMul) * kMul)) * kMul;
        // state ^ data == target, with data = ShiftMix(second * kMul) * kMul.
        const std::uint64_t data = state ^ target;
        const std::uint64_t second = ShiftMix(data * inverse) * inverse; // ShiftMix is its own inverse
        // A key must be text: ASCII (controls escaped in the JSON), one in 256.
        if ((first | second) & 0x8080808080808080ull) continue;
        std::string key(16, '\0');
        std::memcpy(key.data(), &first, 8);
        std::memcpy(key.data() + 8, &second, 8);
        keys.push_back(std::move(key));
    }
    return keys;
}

// A test node that adds its output twice: the first value, then the rest.
struct Twice {
    class Logic : public Korvel::Rule::INodeLogic {
    public:
        void Execute(Korvel::Rule::NodeExecutionHelper* helper) override
        {
            Korvel::Rule::PortInput list;
            helper->GetInput(Korvel::UString("List"), list);
            Korvel::Rule::ProxyList first, rest;
            for (std::size_t i = 0; i < list.second.size(); ++i) (i ? rest : first).push_back(list.second[i]);
            helper->AddOutput({Korvel::UString("Out"), first});
            helper->AddOutput({Korvel::UString("Out"), rest});
        }
    };
    static Korvel::Rule::NodeTemplate Template()
    {
        using Korvel::Rule::NodePort;
        return Korvel::Rule::NodeTemplate(
            Korvel::UString("TestsTwice"), Korvel::Rule::Identifier("Tests::TwiceNodeTemplate"), false,
            {std::make_shared<NodePort>(Korvel::UString("List"), Korvel::Rule::Types::List(), false)},
            {std::make_shared<NodePort>(Korvel::UString("Out"), Korvel::Rule::Types::List(), false)}, {});
    }
    Korvel::Rule::NodeTemplateRegistrar declared{Template()};
    Korvel::Rule::NodeLogicRegistrar served{Korvel::Rule::Identifier("Tests::TwiceNodeTemplate"), new Logic};
};

} // namespace

TEST(DocumentHardening, AGraphWhosePluginIsGoneIsABadDocumentEverywhere)
{
    EnsurePluginLoaded();
    const char text[] = R"({"nodes": {
        "c": {"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": 2}},
        "t": {"node": "Tally", "inputs": {"List": {"from": "c.outputList"}}}}})";
    std::optional<ordwyn::Graph> graph;
    {
        Korvel::Runtime::Plugin tally(ORDWYN_TEST_PLUGIN_TALLY);
        graph = ordwyn::ReadGraph(ordwyn::Parse(text));
        EXPECT_EQ(ordwyn::RunDocument(*graph).Find("t")->outcome.outputs.at(0).values.at(0)->ReadInteger(), 2);
    }
    ordwyn::RunSettings select;
    select.select = "t.Count";
    const std::vector<std::pair<const char*, std::function<void()>>> entries = {
        {"RunDocument", [&] { ordwyn::RunDocument(*graph); }},
        {"RunDocument with select", [&] { ordwyn::RunDocument(*graph, select); }},
        {"RunDocument of a moved graph", [&] { ordwyn::RunDocument(ordwyn::Graph(*graph), select); }},
        {"RunGraphWithInputs", [&] { ordwyn::RunGraphWithInputs(*graph, "{}", select); }},
        {"ToDot", [&] { ordwyn::ToDot(*graph); }},
        {"RunGraph", [&] {
             Korvel::Runtime::Evaluation evaluation;
             ordwyn::RunGraph(evaluation, *graph);
         }},
    };
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(name);
        const std::string message = MessageOf<ordwyn::BadDocument>(entry);
        EXPECT_NE(message.find("unknown node 'Tally'"), std::string::npos) << message;
    }
}

TEST(DocumentHardening, ABinaryValueIsCheckedWholeBeforeUse)
{
    EnsurePluginLoaded();
    using Bytes = std::vector<std::uint8_t>;
    auto packed = [](Bytes bytes) { return ordwyn::Json::binary(std::move(bytes), 0x6f); };
    auto document = [](ordwyn::Json values) {
        ordwyn::Json d = {{"node", "ListLength"}, {"inputs", ordwyn::Json::object()}};
        d["inputs"]["List"] = std::move(values);
        return d;
    };
    // A well-formed packing of [7, [true, "ab"]] reads as its values.
    const Bytes good = {'[', 2, 'i', 7, 0, 0, 0, '[', 2, 't', 's', 2, 'a', 'b'};
    EXPECT_EQ(ordwyn::RunDocument(document(packed(good))).nodes.at(0).outcome.outputs.at(0).values.at(0)->ReadInteger(), 2);

    Bytes deep;
    for (int i = 0; i < 5000; ++i) deep.insert(deep.end(), {'[', 1});
    deep.push_back('n');
    const struct {
        const char* what;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"not a list", {'i', 1, 0, 0, 0}},
        {"a count past the bytes", {'[', 0x7f, 'n'}},
        {"a count cut short", {'[', 0x80}},
        {"a count of more than 64 bits", {'[', 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"an integer cut short", {'[', 1, 'i', 1, 0}},
        {"a double cut short", {'[', 1, 'd', 1, 2, 3}},
        {"a string past the bytes", {'[', 1, 's', 0x40, 'a'}},
        {"an unknown tag", {'[', 1, 'x'}},
        {"bytes after the list", {'[', 1, 'n', 'n'}},
        {"items missing", {'[', 3, 'n', 'n'}},
        {"an inner count past the bytes", {'[', 1, '[', 0x7f, 'n'}},
        {"nesting deeper than a document may", deep},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ordwyn::Json doc = document(packed(row.bytes));
        std::string message = MessageOf<ordwyn::BadDocument>([&] { ordwyn::RunDocument(doc); });
        EXPECT_NE(message.find("inputs.List: a binary value is not a port's values"), std::string::npos) << message;
        EXPECT_THROW(ordwyn::ReadGraph(doc), ordwyn::BadDocument);
        Korvel::Runtime::Evaluation evaluation;
        EXPECT_THROW(ordwyn::ToPortValues(evaluation, doc["inputs"]["List"], "List"), ordwyn::BadDocument);
    }
    // The same bytes from MessagePack, as an ext value of that type.
    Bytes msgpack = {0x82, 0xa4, 'n', 'o', 'd', 'e', 0xaa, 'L', 'i', 's', 't', 'L', 'e', 'n', 'g', 't', 'h',
                     0xa6, 'i', 'n', 'p', 'u', 't', 's', 0x81, 0xa4, 'L', 'i', 's', 't', 0xc7, 3, 0x6f, '[', 0x7f, 'n'};
    EXPECT_THROW(ordwyn::RunDocument(ordwyn::Json::from_msgpack(msgpack)), ordwyn::BadDocument);
}

TEST(DocumentHardening, EveryReadOfTextIsInsideTheRunsLimits)
{
    EnsurePluginLoaded();
    // About 1 MB of nested empty arrays in "ui": a tree many times the text.
    std::string ui = "[";
    while (ui.size() < (1u << 20)) ui += "[[],[[]],[]],";
    ui += "[]]";
    const std::string document = R"({"ui": {"a": )" + ui + R"(}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": [1]}}}})";
    const std::string inputs = R"({"words": )" + ui + "}";
    const ordwyn::Graph graph = ordwyn::ReadGraph(ordwyn::Parse(R"({"inputs": {"words": [1]}, "nodes": {
        "n": {"node": "ListLength", "inputs": {"List": {"input": "words"}}}}})"));
    const ordwyn::RunSettings small = Limits(8u << 20);
    const std::vector<std::pair<const char*, std::function<void()>>> entries = {
        {"RunDocument", [&] { ordwyn::RunDocument(std::string_view(document), small); }},
        {"RunGraphWithInputs", [&] { ordwyn::RunGraphWithInputs(graph, inputs, small); }},
        {"ReadGraph", [&] { ordwyn::ReadGraph(document, small); }},
        {"ToDot", [&] { ordwyn::ToDot(document, small); }},
    };
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(name);
        const std::string message = MessageOf<ordwyn::OutOfMemory>(entry);
        EXPECT_NE(message.find("8 MiB"), std::string::npos) << message;
    }
    // Within the limits they answer, and what the caller holds counts.
    const ordwyn::RunSettings roomy = Limits(512u << 20, 60);
    EXPECT_EQ(ordwyn::RunDocument(std::string_view(document), roomy).Text(), ordwyn::RunDocument(std::string_view(document)).Text());
    EXPECT_EQ(ordwyn::RunGraphWithInputs(graph, R"({"words": [1, 2, 3]})", roomy).nodes.at(0).outcome.outputs.at(0).values.at(0)->ReadInteger(), 3);
    EXPECT_EQ(ordwyn::ToDot(document, roomy), ordwyn::ToDot(ordwyn::ReadGraph(ordwyn::Parse(document))));
    ordwyn::RunSettings held = Limits(16u << 20);
    held.memoryHeld = 15u << 20;
    std::string ones = "1";
    while (ones.size() < (256u << 10)) ones += ",1";
    const std::string list = R"({"node": "ListLength", "inputs": {"List": [)" + ones + "]}}";
    EXPECT_NO_THROW(ordwyn::RunDocument(std::string_view(list), Limits(16u << 20)));
    const std::string message = MessageOf<ordwyn::OutOfMemory>([&] { ordwyn::RunDocument(std::string_view(list), held); });
    EXPECT_NE(message.find("16 MiB"), std::string::npos) << message;

    // The clock starts before the text is read: a line that takes longer
    // to read than its whole limit stops there.
    EXPECT_THROW(ordwyn::RunGraphWithInputs(graph, inputs, Limits(0, 1e-9)), ordwyn::TimeLimitExceeded);
    EXPECT_THROW(ordwyn::ToDot(document, Limits(0, 1e-9)), ordwyn::TimeLimitExceeded);
    EXPECT_THROW(ordwyn::ReadGraph(document, Limits(0, 1e-9)), ordwyn::TimeLimitExceeded);
    // A line that is not an object of inputs is a bad document.
    EXPECT_THROW(ordwyn::RunGraphWithInputs(graph, "[1]"), ordwyn::BadDocument);
    EXPECT_THROW(ordwyn::RunGraphWithInputs(graph, R"({"nobody": 1})"), ordwyn::BadDocument);
}

TEST(DocumentHardening, UpstreamErrorsAreChargedAndInTheOrderTheNodesRan)
{
    EnsurePluginLoaded();
    // 3,000 failing nodes in a chain: about 4.5 million entries in all.
    const std::string chain = FailingChain(3000);
    const std::string message = MessageOf<ordwyn::OutOfMemory>([&] { ordwyn::RunDocument(std::string_view(chain), Limits(16u << 20)); });
    EXPECT_NE(message.find("16 MiB"), std::string::npos) << message;
    // A short chain runs, each node naming all before it.
    ordwyn::RunResult shortChain = ordwyn::RunDocument(FailingChain(4));
    EXPECT_EQ(shortChain.Find("n3")->upstreamErrors, (std::vector<std::string>{"n0", "n1", "n2"}));

    // Run order is neither document order of the wires nor the order of the
    // ids: z1 runs first, then a2; m takes a2's output before z1's, and
    // twice; k takes m's and z1's again.
    ordwyn::RunResult result = ordwyn::RunDocument(std::string_view(R"({"nodes": {
        "k": {"node": "ListLength", "inputs": {"List": {"from": ["m.Length", "z1.outputList"]}}},
        "z1": {"node": "CullN", "inputs": {"listBase": [1], "frequency": -1}},
        "a2": {"node": "CullN", "inputs": {"listBase": [1], "frequency": -2}},
        "m": {"node": "ListLength", "inputs": {"List": {"from": ["a2.outputList", "z1.outputList", "a2.outputList"]}}}}})"));
    ASSERT_EQ(result.nodes.size(), 4u);
    EXPECT_EQ(result.nodes[0].id, "z1");
    EXPECT_EQ(result.nodes[1].id, "a2");
    EXPECT_EQ(result.Find("m")->upstreamErrors, (std::vector<std::string>{"z1", "a2"}));
    EXPECT_EQ(result.Find("k")->upstreamErrors, (std::vector<std::string>{"z1", "a2"}));
    EXPECT_TRUE(result.Find("z1")->upstreamErrors.empty());

    // Many wires from one producer count its list once.
    std::string wide = FailingChain(300);
    wide.resize(wide.size() - 2);
    wide += R"(, "wide": {"node": "ListLength", "inputs": {"List": {"from": [)";
    for (int i = 0; i < 20000; ++i) wide += std::string(i ? "," : "") + "\"n299.outputList\"";
    wide += "]}}}}}";
    ordwyn::RunResult widened = ordwyn::RunDocument(std::string_view(wide), Limits(32u << 20));
    EXPECT_EQ(widened.Find("wide")->upstreamErrors.size(), 300u);

    // Printing them counts against the print limit too.
    ordwyn::RunResult roomy = ordwyn::RunDocument(FailingChain(1500));
    ordwyn::PrintLimit limit(1u << 20);
    std::string text;
    EXPECT_THROW(ordwyn::WriteGraphResults(text, roomy.nodes), Korvel::Memory::OutOfMemory);
}

TEST(DocumentHardening, KeysMadeToCollideKeepReadingLinear)
{
    EnsurePluginLoaded();
    const std::vector<std::string> keys = CollidingKeys(50000);
    // The keys do collide under std::hash, and not under the reader's hash.
    std::set<std::size_t> plain, seeded;
    for (const std::string& key : keys) {
        plain.insert(std::hash<std::string_view>{}(key));
        seeded.insert(ordwyn::detail::SeededHash{}(key));
    }
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_GT(seeded.size(), keys.size() - 10);

    // In "ui", as graph inputs each used once in one wire list, and as the
    // inputs of a batch line: a generous time limit holds for each (read
    // quadratically, they took tens of seconds).
    std::string ui, declared, from, line;
    for (const std::string& key : keys) {
        std::string quoted;
        ordwyn::WriteString(quoted, key);
        ui += (ui.empty() ? "" : ",") + quoted + ":0";
        declared += (declared.empty() ? "" : ",") + quoted + ":1";
        from += std::string(from.empty() ? "" : ",") + "{\"input\":" + quoted + "}";
        line += (line.empty() ? "" : ",") + quoted + ":2";
    }
    const std::string withUi = R"({"ui": {)" + ui + R"(}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": [1]}}}})";
    const std::string withInputs = R"({"inputs": {)" + declared + R"(}, "nodes": {"n": {"node": "ListLength", "inputs": {"List": {"from": [)" +
                                   from + "]}}}}}";
    const ordwyn::RunSettings settings = Limits(1u << 30, 10);
    EXPECT_EQ(ordwyn::RunDocument(std::string_view(withUi), settings).nodes.at(0).outcome.outputs.at(0).values.at(0)->ReadInteger(), 1);
    EXPECT_NO_THROW(ordwyn::ToDot(withUi, settings));
    const ordwyn::Graph graph = ordwyn::ReadGraph(withInputs, settings);
    EXPECT_EQ(ordwyn::RunDocument(graph, settings).nodes.at(0).outcome.outputs.at(0).values.at(0)->ReadInteger(), 50000);
    EXPECT_EQ(ordwyn::RunGraphWithInputs(graph, "{" + line + "}", settings).nodes.at(0).outcome.outputs.at(0).values.at(0)->ReadInteger(), 50000);
    EXPECT_NO_THROW(ordwyn::ToDot(withInputs, settings));

    // A Merge with 100,000 added ports: reading and DOT are linear in ports too.
    std::string merge = R"({"node": "Merge", "inputs": {"List1": [0])";
    for (int i = 0; i < 100000; ++i) merge += ",\"List2_" + std::to_string(i) + "\": " + std::to_string(i);
    merge += "}}";
    const std::string dot = ordwyn::ToDot(merge, settings);
    EXPECT_NE(dot.find("<in_List2_5f99999> List2_99999 ="), std::string::npos);
}

TEST(DocumentHardening, MessagesQuoteInputCut)
{
    EnsurePluginLoaded();
    const std::string big(4u << 20, 'q');
    const std::string rows[] = {
        R"({"node": ")" + big + R"("})",
        R"({"node": "ListLength", "inputs": {")" + big + R"(": 1}})",
        R"({"node": "ListLength", ")" + big + R"(": 1})",
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": ")" + big + R"("}}}}})",
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": ")" + big + R"(.x"}}}}})",
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"input": ")" + big + R"("}}}}})",
        R"({"nodes": {")" + big + R"(": {"node": "ListLength", "inputs": {"List": {"from": "x.y"}}}}})",
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [{"null": ")" + big + R"("}]}}}})",
        R"({"node": "ListLength", "inputs": {"List": [)" + std::string(1u << 20, '9') + "]}}",
        // The careful reader's own message quotes the token it stopped in.
        R"({"node": "ListLength", "inputs": {"List": [1, ")" + big + "\x01\"]}}",
    };
    for (const std::string& row : rows) {
        SCOPED_TRACE(row.substr(0, 60));
        const std::string message = MessageOf<ordwyn::BadDocument>([&] { ordwyn::RunDocument(std::string_view(row)); });
        EXPECT_LT(message.size(), 2048u) << message.substr(0, 300);
        EXPECT_NE(message.find("..."), std::string::npos) << message.substr(0, 300);
    }
    EXPECT_LT(MessageOf<ordwyn::BadDocument>([&] { ordwyn::RunDocument(R"({"node": "ListLength", "inputs": {"List": [")" + big + R"(", 1e999999]}})"); }).size(), 2048u);
    ordwyn::RunSettings select;
    select.select = big + ".x";
    EXPECT_LT(MessageOf<ordwyn::BadDocument>([&] { ordwyn::RunDocument(R"({"nodes": {"a": {"node": "ListLength"}}})", select); }).size(), 2048u);

    // The cut keeps characters whole and says how long the text was.
    EXPECT_EQ(ordwyn::Quote(std::string(300, 'a'), '\'', 4), "'aaaa'... (300 bytes)");
    EXPECT_EQ(ordwyn::Quote("\xc3\xa9\xc3\xa9\xc3\xa9", '"', 3), "\"\xc3\xa9\"... (6 bytes)");
    EXPECT_EQ(ordwyn::Quote("short"), "\"short\"");
    EXPECT_EQ(ordwyn::Name(std::string(300, 'n'), 2), "nn... (300 bytes)");
    EXPECT_EQ(ordwyn::Cut("abcdef", 3), "abc...");
    // A result's tree shows its strings whole.
    ordwyn::RunSettings tree;
    tree.format = ordwyn::Format::Tree;
    const std::string text = ordwyn::RunDocument(R"({"node": "ReverseList", "inputs": {"List": [")" + std::string(5000, 's') + R"("]}})", tree).Text();
    EXPECT_NE(text.find(std::string(5000, 's')), std::string::npos);
}

TEST(DocumentHardening, UnknownNamesSuggestTheClosest)
{
    EnsurePluginLoaded();
    const struct {
        const char* document;
        const char* select;
        const char* says;
    } rows[] = {
        {R"({"node": "cullN"})", "", "unknown node 'cullN' (did you mean 'CullN'?)"},
        {R"({"node": "CulN"})", "", "(did you mean 'CullN'"},
        {R"({"node": "CullN", "inputs": {"listbase": [1]}})", "", "has no input port 'listbase' (did you mean 'listBase'?)"},
        {R"({"node": "CullN", "inputs": {"frequncy": [1]}})", "", "(did you mean 'frequency'?)"},
        {R"({"nodes": {"first": {"node": "ListLength", "inputs": {"List": [1]}},
                       "b": {"node": "ListEmpty", "inputs": {"List": {"from": "frist.Length"}}}}})", "",
         "unknown node id 'frist' (did you mean 'first'?)"},
        {R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1]}},
                       "b": {"node": "ListEmpty", "inputs": {"List": {"from": "a.length"}}}}})", "",
         "has no output port 'length' (did you mean 'Length'?)"},
        {R"({"inputs": {"words": [1]}, "nodes": {"a": {"node": "ListLength", "inputs": {"List": {"input": "Words"}}}}})", "",
         "declares no input 'Words' (did you mean 'words'?)"},
        {R"({"nodes": {"first": {"node": "ListLength", "inputs": {"List": [1]}}}})", "frist.Length",
         "unknown node id 'frist' (did you mean 'first'?)"},
        {R"({"nodes": {"first": {"node": "ListLength", "inputs": {"List": [1]}}}})", "first.Lenght",
         "has no output port 'Lenght' (did you mean 'Length'?)"},
        {R"({"node": "ListLength", "input": {"List": [1]}})", "", "unknown key \"input\" in the document (did you mean 'inputs'?)"},
        {R"({"nodes": {"a": {"node": "ListLength", "Inputs": {"List": [1]}}}})", "", "unknown key \"Inputs\" (did you mean 'inputs'?)"},
        {R"({"node": {"a": {"node": "ListLength"}}, "input": {}})", "", "(did you mean 'inputs'?)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document);
        ordwyn::RunSettings settings;
        settings.select = row.select;
        const std::string message = MessageOf<ordwyn::BadDocument>([&] { ordwyn::RunDocument(row.document, settings); });
        EXPECT_NE(message.find(row.says), std::string::npos) << message;
    }
    ordwyn::RunSettings given;
    given.inputs["word"] = 1;
    EXPECT_NE(MessageOf<ordwyn::BadDocument>([&] {
                  ordwyn::RunDocument(R"({"inputs": {"words": [1]}, "nodes": {"a": {"node": "ListLength", "inputs": {"List": {"input": "words"}}}}})", given);
              }).find("(did you mean 'words'?)"),
              std::string::npos);

    // The function itself: case first, then the nearest, at most three,
    // nothing for a name far from all.
    using V = std::vector<std::string_view>;
    EXPECT_EQ(ordwyn::DidYouMean("listbase", V{"ListBase", "listBase", "list"}), " (did you mean 'ListBase' or 'listBase'?)");
    EXPECT_EQ(ordwyn::DidYouMean("abcd", V{"abce", "abdc", "abcdxy", "xbcd", "abed"}), " (did you mean 'abce', 'abdc' or 'xbcd'?)");
    EXPECT_EQ(ordwyn::DidYouMean("Length", V{"Size", "Count"}), "");
    EXPECT_EQ(ordwyn::DidYouMean("x", V{}), "");
    EXPECT_EQ(ordwyn::DidYouMean("ab", V{"ab"}), "");
    // Many candidates cost little: only those of a near length are measured.
    std::vector<std::string> many;
    for (int i = 0; i < 200000; ++i) many.push_back("node" + std::to_string(i));
    V views(many.begin(), many.end());
    EXPECT_EQ(ordwyn::DidYouMean("NODE17", views), " (did you mean 'node17'?)");
}

TEST(DocumentHardening, AnOutputAddedTwiceGivesBothListsEverywhere)
{
    EnsurePluginLoaded();
    Twice twice;
    const char graph[] = R"({"nodes": {
        "t": {"node": "TestsTwice", "inputs": {"List": [1, 2, 3]}},
        "n": {"node": "ListLength", "inputs": {"List": {"from": "t.Out"}}}}})";
    ordwyn::RunResult all = ordwyn::RunDocument(graph);
    EXPECT_EQ(Canonical(all.Text()), Canonical(R"({"nodes": {
        "t": {"outputs": [{"port": "Out", "values": [1]}, {"port": "Out", "values": [2, 3]}], "messages": []},
        "n": {"outputs": [{"port": "Length", "values": [3]}], "messages": []}}})"));
    ordwyn::RunSettings select;
    select.select = "t.Out";
    EXPECT_EQ(ordwyn::RunDocument(graph, select).Text(), "[1,2,3]");
    select.select = "Out";
    EXPECT_EQ(ordwyn::RunDocument(R"({"node": "TestsTwice", "inputs": {"List": [4, 5]}})", select).Text(), "[4,5]");
}

TEST(DocumentHardening, DotPortIdsAgreeBetweenLabelAndEdge)
{
    EnsurePluginLoaded();
    // Family ports whose names need escaping of every kind.
    const std::vector<std::string> ports = {"List2\b", "List2\u202e", "List2 x", "List2{|}<>", "List2\"\\", "List2_5c", "List2\\"};
    ordwyn::Json document = ordwyn::Json::parse(R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1]}},
        "m": {"node": "Merge", "inputs": {"List1": {"from": "a.Length"}}}}})");
    for (const std::string& port : ports) document["nodes"]["m"]["inputs"][port] = {{"from", "a.Length"}};
    const std::string dot = ordwyn::ToDot(ordwyn::ReadGraph(document));
    // Every port a label declares, and every port an edge names.
    std::set<std::string> declared;
    const std::regex field("<((in|out)_[A-Za-z0-9_]*)>");
    for (auto it = std::sregex_iterator(dot.begin(), dot.end(), field); it != std::sregex_iterator(); ++it) declared.insert((*it)[1]);
    const std::regex edge(R"re(:"([^"]*)" -> "m":"([^"]*)";)re");
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(dot.begin(), dot.end(), edge); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(declared.contains((*it)[1])) << (*it)[1] << "\n" << dot;
        EXPECT_TRUE(declared.contains((*it)[2])) << (*it)[2] << "\n" << dot;
        named.insert((*it)[2]);
    }
    EXPECT_EQ(named.size(), ports.size() + 1) << dot; // distinct names, distinct ids
}
