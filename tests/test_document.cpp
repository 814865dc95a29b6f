// The document format: what is read, what is refused, how values print.
#include "Harness.h"

using namespace ordwyn::test;
using ordwyn::BadDocument;

// Each row goes through Parse, ToValue and WriteValue, so a fault in any of the three shows as a
// text mismatch. Spacing is dropped, but the number kind must survive: 2.0 keeps its point, since
// a bare 2 would read back as an Integer. A typed null loses its type and prints as plain null.
TEST(Document, ValuesPrintAsTheyWereRead)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"[1, -2147483648, 2147483647]", "[1,-2147483648,2147483647]"},
        {"[2.0, 0.5, -1e-7, 1e20]", "[2.0,0.5,-1e-07,1e+20]"},
        {R"(["a\"b\\c\n\u0001é"])", R"(["a\"b\\c\n\u0001é"])"},
        {R"([null, {"null": "Integer"}, {"null": "List"}])", "[null,null,null]"},
        {R"([{"invalid": 3}, {"invalid": [1, {"invalid": "x"}]}])", R"([{"invalid":3},{"invalid":[1,{"invalid":"x"}]}])"},
        {"[[], [[true, false]]]", "[[],[[true,false]]]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        Korvel::Runtime::Evaluation evaluation;
        std::string text;
        ordwyn::WriteValue(text, ordwyn::ToValue(evaluation, ordwyn::Parse(row.in), "v"));
        EXPECT_EQ(text, row.out);
    }
}

// Every byte below 0x80 and a few beyond it, each alone and amid plain text:
// the escapes JSON needs, lowercase hex for the controls without a short one.
TEST(Document, StringsEscapeWhatJsonNeeds)
{
    // A second statement of the escaping rules, kept apart from the writer under test. The
    // parameter is unsigned because a signed char from 0x80 up could be negative, pass the `<
    // 0x20` test and index `hex` out of bounds.
    auto expected = [](unsigned char c) -> std::string {
        static const char hex[] = "0123456789abcdef";
        switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\n': return "\\n";
        case '\t': return "\\t";
        case '\r': return "\\r";
        case '\b': return "\\b";
        case '\f': return "\\f";
        default:
            if (c < 0x20) return std::string("\\u00") + hex[c >> 4] + hex[c & 15];
            return std::string(1, static_cast<char>(c));
        }
    };
    std::string all, allEscaped;
    for (int c = 0; c < 0x80; ++c) {
        const char byte = static_cast<char>(c);
        std::string out;
        // Built by length, since a C string would end at the zero byte and test an empty text
        // instead.
        ordwyn::WriteString(out, std::string(1, byte));
        EXPECT_EQ(out, "\"" + expected(static_cast<unsigned char>(c)) + "\"") << "byte " << c;
        // Each round adds three bytes, so the byte under test keeps shifting its place relative to
        // word boundaries.
        all += "ab";
        all += byte;
        allEscaped += "ab" + expected(static_cast<unsigned char>(c));
    }
    // Well-formed two-byte and four-byte UTF-8 sequences must pass through unescaped.
    all += "\xc3\xa9\xf0\x9f\x98\x80";
    allEscaped += "\xc3\xa9\xf0\x9f\x98\x80";
    // The bracket already in `out` must still be there afterwards: WriteString appends and does
    // not clear.
    std::string out = "[";
    ordwyn::WriteString(out, all);
    EXPECT_EQ(out, "[\"" + allEscaped + "\"");
    out.clear();
    ordwyn::WriteString(out, "");
    EXPECT_EQ(out, "\"\"");
    out.clear();
    ordwyn::WriteString(out, std::string_view{}); // no data at all
    EXPECT_EQ(out, "\"\"");

    // One byte at each place of a plain text two and a half words long: the
    // words are tested at once for bytes to escape, the tail one by one.
    // Bytes past 0x7f a bit away from a quote, a backslash or a control
    // stay as they are.
    for (int c : {0x00, 0x01, 0x1f, 0x20, int{'"'}, int{'\\'}, int{'\n'}, 0x7f, 0x80, 0x9f, 0xa2, 0xdc, 0xff})
        for (std::size_t at = 0; at < 20; ++at) {
            // With 8-byte words, places 0 to 15 fall in the two whole words and 16 to 19 in the
            // tail. 0xa2, 0xdc and 0x9f are the quote, the backslash and 0x1f with the top bit
            // set.
            std::string text(20, 'q');
            text[at] = static_cast<char>(c);
            std::string want = "\"" + std::string(at, 'q') + expected(static_cast<unsigned char>(c)) +
                               std::string(19 - at, 'q') + "\"";
            std::string written;
            ordwyn::WriteString(written, text);
            EXPECT_EQ(written, want) << "byte " << c << " at " << at;
        }
}

TEST(Document, KindsAndTypesOfValues)
{
    Korvel::Runtime::Evaluation evaluation;
    // The parsed tree is a temporary that dies when the lambda returns, so the value must not
    // point into it; `evaluation` outlives every use.
    auto kind = [&](const char* json) { return ordwyn::ToValue(evaluation, ordwyn::Parse(json), "v"); };
    using K = Korvel::Rule::ObjectProxy::Kind;
    // Spelling decides the kind, not the value: a point or an exponent makes a Double even of a
    // whole number.
    EXPECT_EQ(kind("2")->GetKind(), K::Integer);
    EXPECT_EQ(kind("2.0")->GetKind(), K::Double);
    EXPECT_EQ(kind("2e0")->GetKind(), K::Double);
    // A null still carries a type: the named one, or Object when it is bare.
    EXPECT_EQ(kind(R"({"null": "Boolean"})")->GetIdentifier(), Korvel::Rule::Types::Boolean());
    EXPECT_EQ(kind("null")->GetIdentifier(), Korvel::Rule::Types::Object());
    EXPECT_TRUE(kind(R"({"null": "List"})")->IsOfClass(Korvel::Rule::CompositeObjectProxy::ThisClassId));
}

TEST(Document, RefusedDocuments)
{
    struct Row {
        // Owns its text, because the rows made with Nested are temporaries that a pointer would
        // outlive.
        std::string text;
        const char* says;
    } rows[] = {
        {"{\"node\": \"ListLength\", ", "malformed JSON at byte"},
        {R"({"node": "ListLength", "inputs": {"List": [4294967296]}})", "inputs.List[0]: integer 4294967296 is outside"},
        {R"({"node": "ListLength", "inputs": {"List": [-2147483649]}})", "outside the signed 32-bit range"},
        {R"({"node": "ListLength", "inputs": {"List": [123456789012345678901234]}})", "outside the signed 32-bit range"},
        {R"({"node": "ListLength", "inputs": {"List": [1], "List": [2]}})", "given twice"},
        {R"({"node": "ListLength", "inputs": {"List": [{"x": 1}]}})", "an object value must be"},
        {R"({"node": "ListLength", "inputs": {"List": [{"null": "Float"}]}})", "unknown null type"},
        {R"({"node": "ListLength", "input": {}})", "unknown key \"input\""},
        {R"({"inputs": {}})", "needs \"node\""},
        {R"([1])", "must be a JSON object"},
        {"{\"node\": \"ListLength\", \"inputs\": {\"List\": " + Nested(1001, "1") + "}}", "nesting deeper than 1000"},
        {"{\"node\": \"ListLength\", \"inputs\": {\"List\": " + Nested(100000, "1") + "}}", "nesting deeper than 1000"},
    };
    for (const Row& row : rows) {
        // Cut short because the deepest row holds a hundred thousand nested lists.
        SCOPED_TRACE(row.text.substr(0, 80));
        try {
            Korvel::Runtime::Evaluation evaluation;
            // Both steps stand inside the try, as either may refuse the document; getting past
            // them is the failure.
            ordwyn::ReadNodeRequest(evaluation, ordwyn::Parse(row.text));
            ADD_FAILURE() << "accepted";
        } catch (const BadDocument& e) {
            // Only a fragment is matched, so details such as the byte position are not pinned.
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
        }
    }
}

TEST(Document, UnknownNodesAndPortsAreRefusedBeforeRunning)
{
    // These documents are well formed, so the refusal is a BadRequest from the runtime, not a
    // BadDocument.
    EXPECT_THROW(Outcome("NoSuchNode", "{}"), Korvel::Runtime::BadRequest);
    EXPECT_THROW(Outcome("ListLength", R"({"Lists": []})"), Korvel::Runtime::BadRequest);
    // An output port's name is not an input.
    EXPECT_THROW(Outcome("ListLength", R"({"Length": []})"), Korvel::Runtime::BadRequest);
}
