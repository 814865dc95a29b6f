#include "Harness.h"

#include "Korvel/Checking.h"

#include <algorithm>
#include <stdexcept>

namespace ordwyn::test {

void EnsurePluginLoaded()
{
    static Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
}

const Korvel::Runtime::Values& Evaluated::Input(std::string_view port) const
{
    for (const auto& p : request.inputs)
        if (p.name.str() == port) return p.values;
    throw std::out_of_range("no input " + std::string(port));
}

const Korvel::Runtime::Values& Evaluated::Output(std::string_view port) const
{
    for (const auto& p : outcome.outputs)
        if (p.name.str() == port) return p.values;
    throw std::out_of_range("no output " + std::string(port));
}

Json Evaluated::ToJson() const
{
    std::string text;
    WriteOutcome(text, outcome);
    return Json::parse(text);
}

namespace {
struct CheckingLevel {
    int saved = MACH__checking_level;
    explicit CheckingLevel(int level) { MACH__checking_level = level; }
    ~CheckingLevel() { MACH__checking_level = saved; }
};
} // namespace

Evaluated Evaluate(std::string_view node, std::string_view inputs, int checkingLevel)
{
    EnsurePluginLoaded();
    Evaluated e;
    e.evaluation = std::make_unique<Korvel::Runtime::Evaluation>();
    Json document = Json::object();
    document["node"] = std::string(node);
    document["inputs"] = Parse(inputs);
    e.request = ReadNodeRequest(*e.evaluation, document);
    CheckingLevel level(checkingLevel);
    e.outcome = e.evaluation->Run(Korvel::UString(e.request.node), e.request.inputs);
    return e;
}

Json Outcome(std::string_view node, std::string_view inputs, int checkingLevel)
{
    return Evaluate(node, inputs, checkingLevel).ToJson();
}

void ExpectCases(std::string_view node, std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(node) + ": " + c.name);
        nlohmann::json wanted = nlohmann::json::parse(c.expected);
        if (!wanted.contains("outputs")) wanted["outputs"] = nlohmann::json::array();
        if (!wanted.contains("messages")) wanted["messages"] = nlohmann::json::array();
        EXPECT_EQ(Canonical(Outcome(node, c.inputs).dump()), wanted.dump());
    }
}

std::vector<From> Positions(const char* port, std::initializer_list<std::size_t> positions)
{
    std::vector<From> origins;
    for (std::size_t p : positions) origins.push_back({port, p});
    return origins;
}

void ExpectPassThrough(const std::vector<PassThroughCase>& cases)
{
    for (const PassThroughCase& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.inputs);
        auto e = Evaluate(c.node, c.inputs);
        const auto& out = e.Output(c.output);
        ASSERT_EQ(out.size(), c.origins.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], e.Input(c.origins[i].port).at(c.origins[i].index)) << "item " << i;
    }
}

std::string Canonical(std::string_view json) { return nlohmann::json::parse(json).dump(); }

std::string Nested(std::size_t depth, std::string_view leaf)
{
    std::string text(depth, '[');
    text += leaf;
    text.append(depth, ']');
    return text;
}

} // namespace ordwyn::test

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ordwyn::test {

namespace {
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

CommandResult RunCommand(const std::string& arguments, const std::string& input, const std::string& workingDir)
{
    char dir[] = "/tmp/ordwyn-test-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    std::string base(dir);
    {
        std::ofstream(base + "/in", std::ios::binary) << input;
    }
    std::string command = (workingDir.empty() ? "" : "cd '" + workingDir + "' && ") + ORDWYN_COMMAND_PATH + " " + arguments + " <" + base + "/in >" + base +
                          "/out 2>" + base + "/err";
    int raw = std::system(command.c_str());
    CommandResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(base + "/out"),
                         Slurp(base + "/err")};
    std::filesystem::remove_all(base);
    return result;
}

std::vector<std::string> ExampleDocuments()
{
    std::vector<std::string> files;
    for (const char* folder : {"/examples/nodes", "/examples/graphs"}) {
        std::filesystem::path dir = std::string(ORDWYN_SOURCE_DIR) + folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string name = entry.path().string();
            if (name.ends_with(".json") && !name.ends_with(".expected.json")) files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace ordwyn::test
