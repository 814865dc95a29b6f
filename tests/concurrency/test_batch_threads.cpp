// A batch on several threads prints what it prints on one: the same lines in
// the same order. Under ThreadSanitizer this finds the races of the pipeline
// (reader, workers, writer) that a comparison of outputs would miss.
#include "Batch.h"
#include "Command.h"
#include "Harness.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace ordwyn::test;

namespace {

std::string RunBatchOf(const std::string& lines, unsigned jobs, int& status)
{
    std::FILE* in = std::tmpfile();
    std::fwrite(lines.data(), 1, lines.size(), in);
    std::rewind(in);
    ordwyn::BatchOptions options;
    options.settings.memoryLimit = 4 << 20;
    options.jobs = jobs;
    std::ostringstream out, err;
    status = ordwyn::RunBatch(options, in, out, err);
    std::fclose(in);
    EXPECT_EQ(err.str(), "");
    return out.str();
}

} // namespace

TEST(Concurrency, ABatchOnFourThreadsPrintsWhatItPrintsOnOne)
{
    Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    // Every example, on one line each, several times over; a bad line and
    // one that runs out of memory among them.
    std::string lines;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& file : ExampleDocuments()) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            lines += ordwyn::Parse(text.str()).dump() + "\n";
        }
        lines += "{\"node\": \"Nope\"}\n";
        lines += R"({"node": "ResizeList", "inputs": {"List": [1], "NewSize": 100000000}})" "\n";
    }
    int one = 0, four = 0;
    std::string sequential = RunBatchOf(lines, 1, one);
    std::string threaded = RunBatchOf(lines, 4, four);
    EXPECT_EQ(one, ordwyn::kHostFailure);
    EXPECT_EQ(four, one);
    EXPECT_EQ(threaded, sequential);
    EXPECT_EQ(std::count(threaded.begin(), threaded.end(), '\n'), std::count(lines.begin(), lines.end(), '\n'));
}
