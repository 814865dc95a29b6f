// Plug-ins as the command loads them: by path only, never looked up in the
// working directory, and several side by side.
#include "Harness.h"

#include <filesystem>
#include <fstream>

using namespace ordwyn::test;
namespace fs = std::filesystem;

namespace {
const char kLength[] = R"({"node": "ListLength", "inputs": {"List": [1, 2, 3]}})";
const char kLengthResult[] = R"({"outputs": [{"port": "Length", "values": [3]}], "messages": []})";

// A fresh folder, removed again at the end of the test.
struct Folder {
    fs::path path;
    Folder()
    {
        char dir[] = "/tmp/ordwyn-plugins-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
        path = dir;
    }
    ~Folder() { fs::remove_all(path); }
};
} // namespace

TEST(Plugins, APluginIsNamedByItsPath)
{
    Folder cwd;
    fs::copy_file(ORDWYN_PLUGIN_PATH, cwd.path / "libordwyn.so");
    struct Row {
        const char* plugin;
        int status;
        const char* says; // on standard error, or "" for a good run
    } rows[] = {
        {"./libordwyn.so", 0, ""},
        {"libordwyn.so", 1, "is not a path (for a file in the current folder, write ./libordwyn.so)"},
        {"libm.so.6", 1, "is not a path"},
        {"''", 1, "the plug-in path is empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plugin);
        CommandResult r = RunCommand(std::string("run - --plugin ") + row.plugin, kLength, cwd.path);
        EXPECT_EQ(r.status, row.status) << r.err;
        if (row.status == 0) EXPECT_EQ(Canonical(r.out), Canonical(kLengthResult));
        else EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

TEST(Plugins, LibrariesPlantedInTheWorkingDirectoryAreNotLoaded)
{
    // Empty files under the names the command and its libraries need: were
    // the working directory on a run path, the loader would stop at one.
    Folder cwd;
    for (const char* name : {"libstdc++.so.6", "libgcc_s.so.1", "libm.so.6", "libc.so.6", "libordwyn-host.so.0",
                             "libordwyn-documents.so.0", "libordwyn.so"})
        std::ofstream(cwd.path / name);
    CommandResult r = RunCommand("run -", kLength, cwd.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Canonical(r.out), Canonical(kLengthResult));
}

TEST(Plugins, AnEmptyEntryOfTheLibraryPathDoesNotReachTheWorkingDirectory)
{
    // An empty entry of LD_LIBRARY_PATH names the working directory, and the
    // loader reads that variable before a run path: the command's own
    // libraries must still come from beside it. Empty files under their
    // names make any that were taken from here fail to load.
    Folder cwd;
    for (const char* name : {"libordwyn-host.so.0", "libordwyn-documents.so.0", "libordwyn.so"})
        std::ofstream(cwd.path / name);
    const char* before = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = before ? before : "";
    for (const char* path : {"/nonexistent:", ":/nonexistent", "", "."}) {
        SCOPED_TRACE(path);
        setenv("LD_LIBRARY_PATH", path, 1);
        CommandResult r = RunCommand("run -", kLength, cwd.path);
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status == 0) EXPECT_EQ(Canonical(r.out), Canonical(kLengthResult));
    }
    if (before) setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
}

namespace {
std::string Plugins(std::initializer_list<const char*> paths)
{
    std::string args;
    for (const char* path : paths) args += std::string(" --plugin ") + path;
    return args;
}
} // namespace

TEST(Plugins, TemplatesOfSeveralPluginsMergeIntoOneCatalogue)
{
    // The library's CullN feeds the test plug-in's Tally and, per item, its
    // TallySum: the plug-ins' nodes run in one graph.
    const char graph[] = R"({"nodes": {
        "cull": {"node": "CullN", "inputs": {"listBase": [1, 2, 3, 4, 5, 6], "frequency": 2}},
        "count": {"node": "Tally", "inputs": {"List": {"from": "cull.outputList"}}},
        "sum": {"node": "TallySum", "inputs": {"A": {"from": "cull.outputList"}, "B": [10, 20, 30]}}}})";
    const char expected[] = R"({"nodes": {
        "cull": {"outputs": [{"port": "outputList", "values": [1, 3, 5]}], "messages": []},
        "count": {"outputs": [{"port": "Count", "values": [3]}], "messages": []},
        "sum": {"outputs": [{"port": "Sum", "values": [11, 23, 35]}], "messages": []}}})";
    CommandResult r = RunCommand("run -" + Plugins({ORDWYN_PLUGIN_PATH, ORDWYN_TEST_PLUGIN_TALLY}), graph);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Canonical(r.out), Canonical(expected));

    CommandResult nodes = RunCommand("nodes" + Plugins({ORDWYN_PLUGIN_PATH, ORDWYN_TEST_PLUGIN_TALLY}));
    EXPECT_EQ(nodes.status, 0) << nodes.err;
    EXPECT_NE(nodes.out.find("Tally "), std::string::npos) << nodes.out;
    EXPECT_NE(nodes.out.find("49 templates, 49 with a node logic"), std::string::npos) << nodes.out;

    // Without the plug-in that declares it, the template is unknown.
    CommandResult alone = RunCommand("run -", graph);
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("Tally"), std::string::npos) << alone.err;
}

TEST(Plugins, ClashesAreRefusedNamingBothSides)
{
    struct Row {
        std::string plugins;
        int status;
        std::vector<std::string> says;
    } rows[] = {
        // Two logics for the library's ListLength.
        {Plugins({ORDWYN_PLUGIN_PATH, ORDWYN_TEST_PLUGIN_DOUBLE_LENGTH}), 1,
         {std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_DOUBLE_LENGTH + " registers a second node logic for "
                                                                              "ListManagement::ListLengthNodeTemplate",
          std::string("which the plug-in ") + ORDWYN_PLUGIN_PATH + " already serves"}},
        // Two plug-ins declaring the template Tally.
        {Plugins({ORDWYN_TEST_PLUGIN_TALLY, ORDWYN_TEST_PLUGIN_TALLY_AGAIN}), 1,
         {std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_TALLY_AGAIN + " declares the template 'Tally'",
          std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_TALLY + " already declares"}},
        // A plug-in declaring a template of the host's own name.
        {Plugins({ORDWYN_TEST_PLUGIN_TALLY_CULL}), 1,
         {std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_TALLY_CULL + " declares the template 'CullN'",
          "the host already declares"}},
        // The loader would hand out the one library twice.
        {Plugins({ORDWYN_PLUGIN_PATH, ORDWYN_PLUGIN_PATH}), 2, {"is given twice"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plugins);
        CommandResult r = RunCommand("run -" + row.plugins, kLength);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string& part : row.says) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}
