// Every shipped example runs through the command and prints exactly what
// stands beside it; tools/update-examples rewrites the expectations.
#include "Harness.h"

#include <fstream>
#include <sstream>

using namespace ordwyn::test;

TEST(Examples, EachPrintsItsExpectedOutput)
{
    auto documents = ExampleDocuments();
    ASSERT_FALSE(documents.empty());
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        std::string expectedFile = document.substr(0, document.size() - 5) + ".expected.json";
        std::ifstream in(expectedFile);
        if (!in) {
            ADD_FAILURE() << "missing " << expectedFile;
            continue;
        }
        std::ostringstream expected;
        expected << in.rdbuf();
        CommandResult result = RunCommand("run '" + document + "'");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Canonical(result.out), Canonical(expected.str()));
    }
}
