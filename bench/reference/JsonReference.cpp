// The yardstick of `ordwyn run`: read a JSON file with simdjson's DOM parser
// and print it minified, as fast as JSON in and out goes. bench/report runs
// it beside the command on the same documents.
#include <simdjson.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ordwyn_json_reference FILE\n");
        return 2;
    }
    simdjson::padded_string text;
    if (simdjson::padded_string::load(argv[1]).get(text)) {
        std::fprintf(stderr, "ordwyn_json_reference: cannot read %s\n", argv[1]);
        return 2;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (auto error = parser.parse(text).get(document)) {
        std::fprintf(stderr, "ordwyn_json_reference: %s\n", simdjson::error_message(error));
        return 2;
    }
    std::string out = simdjson::minify(document);
    out += '\n';
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
