// The quick reader and the careful one must agree on every text: the same
// tree (kinds and key order included) or the same message.
#include "Harness.h"

#include "Korvel/Documents/Graph.h"
#include "Korvel/Documents/Runner.h"
#include "Korvel/Documents/Text.h"

#include <random>

using namespace ordwyn::test;

namespace {

// The tree as text, or the message: what the two readers must agree on.
std::string Reading(ordwyn::Json (*parse)(std::string_view), std::string_view text)
{
    try {
        return "tree " + parse(text).dump();
    } catch (const ordwyn::BadDocument& e) {
        return std::string("error ") + e.what();
    }
}

ordwyn::Json Quick(std::string_view text) { return ordwyn::Parse(text); }
ordwyn::Json Careful(std::string_view text) { return ordwyn::CarefulParse(text); }

ordwyn::Json ForRun(std::string_view text)
{
    std::string padded(text);
    padded.reserve(padded.size() + ordwyn::kParsePadding);
    return ordwyn::ParseForRun(padded, padded.capacity());
}

void ExpectAgreement(std::string_view text)
{
    const std::string careful = Reading(Careful, text);
    EXPECT_EQ(Reading(Quick, text), careful) << ordwyn::Quote(text);
    // Packed values make another tree, but the same verdict and message.
    const std::string forRun = Reading(ForRun, text);
    if (careful.starts_with("error")) EXPECT_EQ(forRun, careful) << ordwyn::Quote(text);
    else EXPECT_TRUE(forRun.starts_with("tree")) << forRun << " for " << ordwyn::Quote(text);
}

} // namespace

TEST(FastParse, AgreesWithTheCarefulReader)
{
    using std::string_literals::operator""s;
    const std::string texts[] = {
        // Accepted.
        R"({"node": "CullN", "inputs": {"listBase": [1, -2, 2147483647, -2147483648, 0, -0], "frequency": 0}})",
        R"({"a": [0.5, -0.0, 1E5, 1e-7, 1.0e+10, 1e308, 4.9e-324, 123456789.125]})",
        R"({"s": ["", "a\"b\\c\/d", "\n\t\r\b\f", "\u00e9\u4e2d", "\ud83d\ude00", "caf\u00e9", "é中😀", "\u0000"]})",
        R"({"a\u0000b": 1, "a\"b": 2, "": 3, "x": {}, "y": [], "z": [[], {}, [[]]]})",
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { \"c\" : null } } \n\t ",
        R"([true, false, null, {"null": "Integer"}, {"invalid": [1]}])",
        R"({"k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6, "k7": 7, "k8": 8, "k9": 9, "k10": 10,
            "k11": 11, "k12": 12, "k13": 13, "k14": 14, "k15": 15, "k16": 16, "k17": 17, "k18": 18})",
        "{\"a\": " + Nested(999, "1") + "}",
        // Refused: the message is the careful reader's.
        R"({"a": 2147483648})", R"({"a": [-2147483649]})", R"({"a": 9223372036854775808})",
        R"({"a": 123456789012345678901234567890})", R"({"a": 1e400})", "[1e-400]",
        R"({"a": 1, "a": 2})", R"({"\u00e9": 1, "é": 2})",
        R"({"k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6, "k7": 7, "k8": 8, "k9": 9, "k10": 10,
            "k11": 11, "k12": 12, "k13": 13, "k14": 14, "k15": 15, "k16": 16, "k17": 17, "k1": 18})",
        "{\"a\": " + Nested(1000, "1") + "}", Nested(1001, "1"),
        "[1,]", R"({"a": 1,})", "[1 2]", R"({"a" 1})", R"({"a": 1])", "[1}", R"({"a": 1}})", R"({"a": 1}x)",
        R"({"a": 1} {"b": 2})", "{} []", R"({"a": 01})", R"({"a": 1.})", R"({"a": .5})", R"({"a": +1})",
        R"({"a": -})", R"({"a": 1e})", R"({"a": 0x10})", R"({"a": "\x"})", R"({"a": "\u12"})",
        R"({"a": "\ud800"})", R"({"a": "\udc00"})", R"({"a": "\ud800\u0041"})", R"({"\ud800": 1})",
        // Backslashes before a "u": it starts an escape (here a lone surrogate, refused) only
        // after an even count of others; after an odd count the text is plain and read.
        R"({"a": "\\ud800"})", R"({"a": "\\\ud800"})", R"({"a": "x\\\\\ud800"})", R"({"a": "\\\\ud800"})",
        "{\"a\": \"x\x01y\"}", "{\"a\": \"x\ty\"}", "{\"a\x1f\": 1}", "{\"a\": \"\xff\"}", "{\"a\": \"\xc0\xaf\"}",
        "{\"a\": \"\xed\xa0\x80\"}", "{\"a\":", "[", "", " ", "nul", "tru", R"({"a": true1})", R"({"a": nulll})",
        "\xef\xbb\xbf{}", "5", "\"x\"", "null", R"({a: 1})", R"({'a': 1})", R"({"a": [1, 2, 3]]})",
        "{\"a\": 1}\0"s, "{\"a\": \"\0\"}"s, "\0"s,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 100));
        ExpectAgreement(text);
    }
    // A lone surrogate's escape on either side of every place where the
    // quick reader's search for escapes may part a long text.
    for (std::size_t at : {(std::size_t(1) << 16) - 2, (std::size_t(1) << 16) - 1, std::size_t(1) << 16, (std::size_t(1) << 17) - 1}) {
        const std::string head = "{\"a\": \"";
        const std::string text = head + std::string(at - head.size(), 'x') + "\\ud800\"}";
        SCOPED_TRACE(at);
        ASSERT_EQ(text.find("\\u"), at);
        ExpectAgreement(text);
    }
}

TEST(FastParse, AgreesOnMutatedDocuments)
{
    // Bytes replaced, dropped and repeated at random places of good
    // documents: every way of going wrong near where the readers differ.
    const std::string seeds[] = {
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1, [2.5, "x\n"], null, {"null": "List"}]}},
            "b": {"node": "ReverseList", "inputs": {"List": {"from": "a.Length"}}}}})",
        R"({"node": "CullN", "inputs": {"listBase": ["\u00e9", -0, 1e5, true, [[[]]], {"invalid": 7}], "frequency": 2}})",
    };
    const char alphabet[] = "{}[]:,\"\\ 0123456789.eE+-tfnulx\x01\x7f\xc3\xa9\xff\0";
    std::mt19937 random(15);
    for (const std::string& seed : seeds)
        for (int round = 0; round < 3000; ++round) {
            std::string text = seed;
            for (int edits = 1 + random() % 3; edits > 0; --edits) {
                std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
                case 1: text.erase(at, 1 + random() % 4); break;
                default: {
                    const std::string piece = text.substr(at, 1 + random() % 8);
                    text.insert(at, piece);
                    break;
                }
                }
                if (text.empty()) text = "{";
            }
            ExpectAgreement(text);
            if (HasFailure()) return;
        }
}

TEST(FastParse, PackedPortValuesRunAsTheirTree)
{
    // The command's reading packs a port's plain values; each document must
    // give the very outcome its careful tree gives, and be refused alike.
    const char* documents[] = {
        R"({"node": "CullN", "inputs": {"listBase": [1, -0, 2147483647, -2147483648, 2.5, -0.0, 1e300, 5e-324], "frequency": 0}})",
        R"({"node": "CullN", "inputs": {"listBase": ["", "a\"b\\c", "\n\u0001\u00e9\ud83d\ude00", true, false, null], "frequency": [2]}})",
        R"({"node": "ReverseList", "inputs": {"List": [[], [[]], [1, [2, [3, ["x"]]]], [null, [true]]]}})",
        R"({"node": "ReverseList", "inputs": {"List": [1, {"null": "Integer"}, [{"invalid": 2}], 3]}})",
        R"({"node": "ListLength", "inputs": {"List": 7}})",
        R"({"nodes": {"a": {"node": "ReverseList", "inputs": {"List": [[1, 2], "s", 3.5]}},
                      "b": {"node": "Merge", "inputs": {"List1": {"from": "a.ReversedList"}, "List2": [[9], [8]], "List2x": [7]}}}})",
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1, [2, 3000000000]]}}}})",
        R"({"nodes": {"a": {"node": "ListLength", "inputs": {"List": [1, [2, {"null": "Nope"}]]}}}})",
    };
    // Counts and lengths past one and two bytes of their 7-bit encoding.
    std::string longList = R"({"node": "CullN", "inputs": {"listBase": [)", nested = "1", wide = "[";
    for (int i = 0; i < 200; ++i) longList += std::to_string(i) + ",";
    longList += "\"" + std::string(20000, 'w') + "\", \"" + std::string(127, 'x') + "\", \"" + std::string(128, 'y') + "\"";
    for (int i = 0; i < 130; ++i) nested = "[" + nested + "]";
    for (int i = 0; i < 16384; ++i) wide += "[],";
    longList += ", " + nested + ", " + wide + "[]]], \"frequency\": 0}}";
    std::vector<std::string> all(std::begin(documents), std::end(documents));
    all.push_back(longList);

    // A graph given up to RunGraph lets its literals go: the same outcome.
    auto outcome = [](const ordwyn::Json& document) {
        try {
            ordwyn::Graph graph = ordwyn::ReadGraph(document);
            std::string out, given;
            {
                Korvel::Runtime::Evaluation evaluation;
                ordwyn::WriteGraphResults(out, ordwyn::RunGraph(evaluation, graph));
            }
            Korvel::Runtime::Evaluation evaluation;
            ordwyn::WriteGraphResults(given, ordwyn::RunGraph(evaluation, std::move(graph)));
            EXPECT_EQ(given, out);
            return out;
        } catch (const ordwyn::BadDocument& e) {
            return std::string("error ") + e.what();
        }
    };
    EnsurePluginLoaded();
    EXPECT_TRUE(ForRun(documents[0])["inputs"]["listBase"].is_binary());
    EXPECT_TRUE(ForRun(longList)["inputs"]["listBase"].is_binary());
    EXPECT_TRUE(ForRun(documents[3])["inputs"]["List"].is_array()); // an object among the values
    for (std::string text : all) {
        SCOPED_TRACE(text.substr(0, 200));
        std::string careful, packed;
        try {
            careful = outcome(ordwyn::CarefulParse(text));
        } catch (const ordwyn::BadDocument& e) {
            careful = std::string("error ") + e.what();
        }
        try {
            text.reserve(text.size() + ordwyn::kParsePadding);
            packed = outcome(ordwyn::ParseForRun(text, text.capacity()));
        } catch (const ordwyn::BadDocument& e) {
            packed = std::string("error ") + e.what();
        }
        EXPECT_EQ(packed, careful);
    }
}

// The parser's own count of a list stops at 0xFFFFFF: a packed port of more
// values than that keeps them all.
TEST(FastParse, APackedListLongerThanTheParsersCountKeepsEveryValue)
{
    EnsurePluginLoaded();
    const std::size_t count = 0xFFFFFF + 2;
    std::string text = R"({"node": "ListLength", "inputs": {"List": [0)";
    text.reserve(2 * count + 64);
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    text += "]}}";
    const std::string out = ordwyn::RunDocument(text).Text();
    EXPECT_NE(out.find("[" + std::to_string(count) + "]"), std::string::npos) << out;
}

// A packed port's proxies take one block of the arena, as large as they need
// (so that no huge page of it is part filled), and a list's items sit right
// after it without a size word of their own.
TEST(FastParse, APackedPortTakesTheRoomOfItsProxiesAlone)
{
    const int count = 2000;
    std::string text = R"({"node": "CullN", "inputs": {"listBase": [)";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + ("[" + std::to_string(i) + ",[1,[2,\"n\"]],[]]");
    text += "]}}";
    const ordwyn::Json document = ForRun(text);
    ASSERT_TRUE(document["inputs"]["listBase"].is_binary());
    Korvel::Runtime::Evaluation evaluation;
    const std::size_t before = evaluation.BytesInUse();
    const Korvel::Runtime::Values values = ordwyn::ToPortValues(evaluation, document["inputs"]["listBase"], "listBase");
    ASSERT_EQ(values.size(), std::size_t(count));
    // Four lists of 40 bytes with 7 items of 8 between them, three integers
    // of 16 and a string of 48 (the port's own vector is the caller's).
    const std::size_t proxies = count * (4 * 40 + 7 * 8 + 3 * 16 + 48);
    EXPECT_GE(evaluation.BytesInUse() - before, proxies);
    EXPECT_LE(evaluation.BytesInUse() - before, proxies + 1024);
    std::string printed;
    ordwyn::WriteValue(printed, values.back());
    EXPECT_EQ(printed, "[1999,[1,[2,\"n\"]],[]]");
}

// The memory limit holds while reading, and both readers hold it alike: the
// quick one charges the tree as the careful one does (and its parser's own
// memory while it lasts, falling back to the careful reader where that does
// not fit), so a document is refused by one exactly when by the other; with
// ports packed it takes no more than the tree.
TEST(FastParse, TheMemoryLimitHoldsAlikeForBothReaders)
{
    std::string text = R"({"node": "CullN", "inputs": {"frequency": 2, "listBase": [)";
    for (int i = 0; i < 60000; ++i) text += (i ? ",\"s" : "\"s") + std::to_string(i) + "-a-longer-string-value\"";
    text += R"(], "other": {"k": [1, 2.5, "x"]}}})";
    auto verdict = [&](auto parse, std::size_t limitMiB) {
        Korvel::Runtime::Evaluation budget(limitMiB << 20);
        try {
            parse(budget);
        } catch (const Korvel::Memory::OutOfMemory&) {
            return std::pair<bool, std::size_t>(false, budget.BytesInUse());
        }
        return std::pair<bool, std::size_t>(true, budget.BytesInUse());
    };
    bool someRefused = false, someRead = false;
    for (std::size_t limit : {1, 2, 3, 4, 6, 8, 12, 16, 32}) {
        auto careful = verdict([&](Korvel::Runtime::Evaluation& b) { return ordwyn::CarefulParse(text, b); }, limit);
        auto quick = verdict([&](Korvel::Runtime::Evaluation& b) { return ordwyn::Parse(text, b); }, limit);
        auto forRun = verdict([&](Korvel::Runtime::Evaluation& b) { return ordwyn::ParseForRun(text, text.size(), &b); }, limit);
        EXPECT_EQ(quick.first, careful.first) << limit << " MiB";
        // What stays charged is the tree, the same from both readers.
        if (careful.first) EXPECT_EQ(quick.second, careful.second) << limit << " MiB";
        if (careful.first) EXPECT_TRUE(forRun.first) << limit << " MiB";
        if (forRun.first && careful.first) EXPECT_LE(forRun.second, careful.second) << limit << " MiB";
        someRefused |= !careful.first;
        someRead |= careful.first;
    }
    EXPECT_TRUE(someRefused && someRead) << "the limits should fall on both sides of the document";
}
