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
