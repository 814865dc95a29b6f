// How the command fails: whatever a node throws becomes its documented
// failure; --fail-on-error says why on standard error; a closed standard
// output is exit status 1, not a signal; the time limit covers reading; the
// batch progress line. And the classifier and progress line behind them.
#include "Harness.h"

#include "Korvel/Documents/Batch.h"
#include "Korvel/Documents/Failure.h"
#include "Korvel/Documents/Runner.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

using namespace ordwyn::test;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A newline at the end of the text adds no empty last entry, so a result's line count equals its
// number of records; empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as an empty string rather than throwing, so a missing file
// shows up in the caller's comparison.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of its own statement, so the text is on disk before
// the path is handed to a command. A second call with the same name replaces the file.
fs::path WriteFile(const std::string& name, const std::string& text)
{
    fs::path path = fs::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Throw(5) gives {"node": "Throw", "inputs": {"What": [5]}}. It has no newline, so a caller
// building a batch adds one after each document.
std::string Throw(int what) { return R"({"node": "Throw", "inputs": {"What": [)" + std::to_string(what) + "]}}"; }

// Starts with a space so that it can be appended directly to an argument string.
const std::string kThrower = std::string(" --plugin ") + ORDWYN_TEST_PLUGIN_THROWER;

} // namespace

TEST(CommandFailures, AnythingANodeThrowsIsAFailureNotADeadProcess)
{
    // With 5 the node returns normally and gives Count 1; the values 0, 1 and 2 below each make it
    // throw.
    const std::string good = Throw(5);
    for (int what : {0, 1, 2}) {
        SCOPED_TRACE(what);
        CommandResult run = RunCommand("run -" + kThrower, Throw(what));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("ordwyn: ") && run.err.find('\n') + 1 == run.err.size()) << run.err;

        // In a batch the line gets its error line, and the lines after it run.
        CommandResult batch = RunCommand("run --batch - -j 2" + kThrower, good + "\n" + Throw(what) + "\n" + good + "\n");
        // One failed line makes the whole batch exit with 1. Its reason goes among the results,
        // which is why standard error is expected to stay empty.
        EXPECT_EQ(batch.status, 1) << batch.err;
        EXPECT_EQ(batch.err, "");
        auto lines = Lines(batch.out);
        // Stops the test here on a wrong count, since the lines below index up to 2.
        ASSERT_EQ(lines.size(), 3u) << batch.out;
        EXPECT_EQ(lines[0], R"({"outputs":[{"port":"Count","values":[1]}],"messages":[]})");
        Json error = Json::parse(lines[1]);
        // Batch lines are numbered from 1, and the throwing document is the second.
        EXPECT_EQ(error["line"], 2);
        // Named by the node's template and the plug-in it came from.
        EXPECT_TRUE(error["error"].get<std::string>().starts_with(std::string("node 'Throw' failed in the plug-in ") +
                                                                 ORDWYN_TEST_PLUGIN_THROWER + ": it threw "))
            << lines[1];
        // Equal to the line before the failure, so the throw left nothing behind that changes a
        // later result.
        EXPECT_EQ(lines[2], lines[0]);

        // And the same for a graph's batch lines.
        const fs::path graph = WriteFile("thrower-graph.json", R"({"inputs": {"what": [5]}, "nodes": {"t": {"node": "Throw", "inputs": {"What": {"input": "what"}}}}})");
        // Each batch line gives values for the graph's inputs. An empty object keeps the graph's
        // own value of 5 for "what", and the middle line replaces it with the throwing one.
        CommandResult graphBatch = RunCommand("run --batch - --graph " + graph.string() + kThrower,
                                              "{}\n{\"what\": [" + std::to_string(what) + "]}\n{}\n");
        EXPECT_EQ(graphBatch.status, 1) << graphBatch.err;
        lines = Lines(graphBatch.out);
        ASSERT_EQ(lines.size(), 3u) << graphBatch.out;
        EXPECT_TRUE(Json::parse(lines[1]).contains("error")) << lines[1];
    }
}

TEST(CommandFailures, FailOnErrorWritesEachReasonToStandardError)
{
    const std::string negative = "The cull frequency cannot be negative!";
    const std::string cull = R"({"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": -1}})";
    const std::string graph =
        R"({"nodes": {"cullN1": {"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": -1}},)"
        R"( "fine": {"node": "ListLength", "inputs": {"List": [1]}},)"
        R"( "cull\u001b2": {"node": "CullN", "inputs": {"listBase": [1], "frequency": -2}}}})";
    struct Row {
        const char* name;
        std::string arguments, document, err;
        int status;
    } rows[] = {
        {"a single-node document", "--fail-on-error", cull, "ordwyn: frequency: " + negative + "\n", 3},
        {"with --select", "--fail-on-error --select outputList", cull, "ordwyn: frequency: " + negative + "\n", 3},
        {"a graph: each error on its line, named ID.PORT, a control character escaped", "--fail-on-error --select fine.Length",
         graph, "ordwyn: cullN1.frequency: " + negative + "\nordwyn: \"cull\\u001b2\".frequency: " + negative + "\n", 3},
        {"without --fail-on-error nothing is said", "", cull, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandResult r = RunCommand("run - " + row.arguments, row.document);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.err, row.err);
        // Status 3 goes with a result: the output is written even when node errors make the run
        // fail.
        EXPECT_NE(r.out, "");
    }
}

namespace {

// Runs `command` (shell words, after the command's path) with its standard
// output on a pipe whose reading end is already closed.
int RunIntoClosedPipe(const std::string& command, std::string& err)
{
    // Neither end is close-on-exec, so the shell and the command inherit the writing end under the
    // same number, which the redirection below names. With the reading end closed first, any write
    // to the pipe fails.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);
    const fs::path errFile = fs::path(testing::TempDir()) / "closed-pipe.err";
    const std::string line = std::string(ORDWYN_COMMAND_PATH) + " " + command + " >&" + std::to_string(fds[1]) + " 2> " +
                             errFile.string() + " < /dev/null";
    const int raw = std::system(line.c_str());
    ::close(fds[1]);
    // Read after std::system has returned, when the command has ended and its error text is
    // complete.
    err = Slurp(errFile);
    // A death by signal is reported as 128 plus its number, as shells do, so SIGPIPE (13) would
    // show as 141 and could not pass for the expected 1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace

TEST(CommandFailures, AClosedStandardOutputIsExitStatusOneInEveryCommand)
{
    // A short document with a long result: one element resized to 200,000 values. The batch file
    // below holds it 20 times, one to a line.
    const fs::path big = WriteFile("big-result.json", R"({"node": "ResizeList", "inputs": {"List": [1], "NewSize": 200000}})");
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += Slurp(big) + "\n";
    const fs::path batch = WriteFile("big-results.jsonl", lines);
    std::string nodes;
    // The comma goes before each entry but the first, which keeps the object valid JSON. The
    // parentheses make the right side a std::string before the separator is joined to it.
    for (int i = 0; i < 3000; ++i) nodes += (i ? ", " : "") + ("\"n" + std::to_string(i) + "\": {\"node\": \"ListLength\", \"inputs\": {\"List\": [1]}}");
    const fs::path graph = WriteFile("wide-graph.json", "{\"nodes\": {" + nodes + "}}");
    struct Row {
        std::string command, says;
    } rows[] = {
        {"run " + big.string(), "ordwyn: cannot write the output: Broken pipe\n"},
        {"run --batch " + batch.string(), "ordwyn: cannot write the results\n"},
        {"graph --dot " + graph.string(), "ordwyn: cannot write the output: Broken pipe\n"},
        {"nodes", "ordwyn: cannot write the output: Broken pipe\n"},
        {"nodes --json", "ordwyn: cannot write the output: Broken pipe\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        std::string err;
        // The function fills err before returning, so the check of the text has to follow this
        // one.
        EXPECT_EQ(RunIntoClosedPipe(row.command, err), 1);
        EXPECT_EQ(err, row.says);
    }
}

namespace {

// The status is -1 if the shell did not exit normally; the seconds are wall time around the whole
// std::system call, shell start included.
struct Timed {
    int status;
    std::string out, err;
    double seconds;
};

// Runs the command with a pipe on standard input on which `feed` writes
// (and which is closed when `feed` returns); the test keeps the pipe's
// writing end, so a read waits until then.
Timed RunFedBy(const std::string& arguments, const std::function<void(int, const std::atomic<bool>&)>& feed)
{
    // Set by the main thread once the command has ended and polled by the feeder thread, hence
    // atomic.
    std::atomic<bool> ended{false};
    // The command inherits the reading end. The writing end is made close-on-exec: a copy held by
    // the child would keep the pipe open after the feeder closes its own, and the command would
    // not see end of file.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const fs::path base = fs::path(testing::TempDir());
    std::string command = std::string(ORDWYN_COMMAND_PATH) + " " + arguments;
    // FD in the arguments stands for the pipe's descriptor number, so /dev/fd/FD becomes /dev/fd/5
    // when the reading end is 5. The digits put in hold no FD, so the search ends.
    for (std::size_t at; (at = command.find("FD")) != std::string::npos;) command.replace(at, 2, std::to_string(fds[0]));
    command += " <&" + std::to_string(fds[0]) + " > " + (base / "fed.out").string() + " 2> " + (base / "fed.err").string();
    // The feeder needs its own thread because std::system blocks this one until the command exits.
    std::thread feeder([&] {
        feed(fds[1], ended);
        ::close(fds[1]);
    });
    const auto start = Clock::now();
    const int raw = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Must come before the join, or a feeder waiting for this flag would sit out its full wait.
    // The reading end stays open until after the join, so a late write by the feeder still has a
    // reader and raises no SIGPIPE.
    ended = true;
    feeder.join();
    ::close(fds[0]);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(base / "fed.out"), Slurp(base / "fed.err"), seconds};
}

// A short count and -1 both differ from the size, so either one throws.
void Write(int fd, const std::string& text)
{
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write failed");
}

} // namespace

TEST(CommandFailures, TheTimeLimitCoversReadingWhateverTheInputDoes)
{
    const std::string doc = R"({"node": "ListLength", "inputs": {"List": [1]}})";
    // Half a document, then nothing until the command has ended (or long
    // after the limit).
    auto stall = [&](int fd, const std::atomic<bool>& ended) {
        Write(fd, doc.substr(0, 10));
        // At most 300 waits of 10 ms, about 3 seconds. The flag ends the wait soon after the
        // command exits.
        for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const fs::path good = WriteFile("good.json", doc);
    // Each row puts the stalled pipe in another place that is read: the document, an input's
    // value, the messages, a batch's graph, and the graph command. The batch itself is /dev/null,
    // so just its graph can stall.
    for (const std::string& arguments : {std::string("run - --time-limit 0.3"),
                                          "run " + good.string() + " --input x=@/dev/fd/FD --time-limit 0.3",
                                          "run " + good.string() + " --messages /dev/fd/FD --time-limit 0.3",
                                          std::string("run --batch /dev/null --graph /dev/fd/FD --time-limit 0.3"),
                                          std::string("graph - --time-limit 0.3")}) {
        SCOPED_TRACE(arguments);
        Timed r = RunFedBy(arguments, stall);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ordwyn: time limit exceeded\n");
        EXPECT_EQ(r.out, "");
        // The limit and a margin for a loaded machine, well before the input ends.
        EXPECT_LT(r.seconds, 0.3 + 0.5);
    }
    // A batch line whose bytes stall gets the time-limit error line; the
    // rest of it is skipped when it comes, and the next line runs.
    Timed batch = RunFedBy("run --batch - --time-limit 0.3", [&](int fd, const std::atomic<bool>&) {
        Write(fd, doc.substr(0, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Write(fd, doc.substr(10) + "\n" + doc + "\n");
    });
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_EQ(batch.out, "{\"error\":\"time limit exceeded\",\"line\":1}\n"
                         "{\"outputs\":[{\"port\":\"Length\",\"values\":[1]}],\"messages\":[]}\n");
    // Waiting between lines is not limited: a stream may go quiet.
    Timed quiet = RunFedBy("run --batch - --time-limit 0.3", [&](int fd, const std::atomic<bool>&) {
        Write(fd, doc + "\n");
        // The pause is twice the limit but falls between two complete lines, so neither line's own
        // time runs out.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Write(fd, doc + "\n");
    });
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(Lines(quiet.out).size(), 2u);
}

TEST(CommandFailures, TheProgressLineShowsTheShareOfAFileAndIsClearedAtTheEnd)
{
    std::string lines;
    // The raw string and the ordinary "\n" are joined by the compiler, so each document ends in a
    // real newline.
    for (int i = 0; i < 20000; ++i) lines += R"({"node": "CullN", "inputs": {"listBase": [1, 2, 3], "frequency": 2}})" "\n";
    const fs::path batch = WriteFile("progress.jsonl", lines);
    // A slow reader of the results keeps the batch going long enough to show.
    const fs::path errFile = fs::path(testing::TempDir()) / "progress.err";
    // Standard error goes to a file, so --progress is what asks for the line here. The reader
    // sleeps for half a second before it takes anything, and a full pipe holds the command back
    // meanwhile.
    const std::string command = std::string(ORDWYN_COMMAND_PATH) + " run --batch " + batch.string() + " --progress -j 1 2> " +
                                errFile.string() + " | (sleep 0.5; cat > /dev/null)";
    EXPECT_EQ(std::system(command.c_str()), 0);
    CommandResult shown{0, "", Slurp(errFile)};
    EXPECT_NE(shown.err.find("\r"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" lines, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("% of "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" left"), std::string::npos) << shown.err;
    // Cleared: the last thing written blanks the line.
    ASSERT_GT(shown.err.size(), 2u);
    EXPECT_EQ(shown.err.back(), '\r');
    // Looks for the carriage return before the final one and expects nothing but spaces between
    // the two, as in "\r      \r". The first character that is not a space is then the last of the
    // text. The size check above keeps size - 2 from wrapping.
    EXPECT_EQ(shown.err.find_first_not_of(' ', shown.err.rfind('\r', shown.err.size() - 2) + 1), shown.err.size() - 1);

    for (const char* quiet : {"", " --no-progress"}) {
        SCOPED_TRACE(quiet);
        CommandResult r = RunCommand("run --batch " + batch.string() + quiet);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, ""); // standard error is not a terminal here
    }
    // Asking for the line and against it at once is a usage error, status 2; so is asking for it
    // without a batch, as the next run shows.
    CommandResult both = RunCommand("run --batch - --progress --no-progress");
    EXPECT_EQ(both.status, 2);
    CommandResult alone = RunCommand("run - --progress", "{}");
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("go with --batch"), std::string::npos) << alone.err;
}

TEST(CommandFailures, TheProgressTextSaysWhatIsKnown)
{
    // The numbers are lines done, bytes read, total bytes and seconds. In the second row 3 of 12
    // MB is 25%, 500 / 4 is 125 lines/s, and the 9 MB left at 3 MB per 4 s take 12 s. A total of 0
    // drops the share and the time left. With no bytes read there is no estimate, and zero seconds
    // give a rate of 0.
    struct Row {
        ordwyn::BatchProgress progress;
        const char* text;
    } rows[] = {
        {{1234, 0, 0, 2.0}, "1,234 lines, 617 lines/s, 2.0 s"},
        {{500, 3'000'000, 12'000'000, 4.0}, "500 lines, 25% of 12.0 MB, 125 lines/s, 4.0 s, 12.0 s left"},
        {{0, 0, 900, 0}, "0 lines, 0% of 900 B, 0 lines/s, 0.0 s"},
        {{10, 900, 900, 125.0}, "10 lines, 100% of 900 B, 0 lines/s, 2 min 5 s, 0.0 s left"},
    };
    for (const Row& row : rows) EXPECT_EQ(ordwyn::FormatProgress(row.progress), row.text);
    // The second argument replaces the word "lines" in both the count and the rate.
    EXPECT_EQ(ordwyn::FormatProgress({3, 0, 0, 1.0}, "documents"), "3 documents, 3 documents/s, 1.0 s");
}

TEST(CommandFailures, EveryExceptionHasOneKind)
{
    using ordwyn::FailureKind;
    // Has no base class, so a handler for std::exception does not catch it.
    struct Oddity {};
    struct Row {
        const char* name;
        // An exception_ptr lets one table hold errors of unrelated types, and also none at all.
        std::exception_ptr error;
        FailureKind kind;
        // The node stays empty unless a NodeFailure wraps the error. The kind then comes from the
        // wrapped exception, and the message names the node for an internal error but not for
        // running out of memory.
        std::string message, node;
    } rows[] = {
        {"bad document", std::make_exception_ptr(ordwyn::BadDocument("no nodes")), FailureKind::BadInput, "bad document: no nodes", ""},
        {"host refusal", std::make_exception_ptr(Korvel::Runtime::BadRequest("unknown node 'X'")), FailureKind::BadInput,
         "bad document: unknown node 'X'", ""},
        {"time", std::make_exception_ptr(ordwyn::TimeLimitExceeded("time limit exceeded")), FailureKind::Time, "time limit exceeded", ""},
        {"host interruption", std::make_exception_ptr(Korvel::Runtime::Interrupted("evaluation cancelled")), FailureKind::Time,
         "evaluation cancelled", ""},
        {"memory", std::make_exception_ptr(ordwyn::OutOfMemory("out of memory: x")), FailureKind::Memory, "out of memory: x", ""},
        {"host memory", std::make_exception_ptr(Korvel::Memory::OutOfMemory("out of memory: y")), FailureKind::Memory, "out of memory: y", ""},
        {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), FailureKind::Memory, "out of memory", ""},
        {"host failure", std::make_exception_ptr(ordwyn::HostFailure("assertion failed")), FailureKind::HostFailure, "assertion failed", ""},
        {"load error", std::make_exception_ptr(Korvel::Runtime::LoadError("cannot load")), FailureKind::HostFailure, "cannot load", ""},
        {"a std::exception", std::make_exception_ptr(std::logic_error("oops")), FailureKind::Internal, "internal error: oops", ""},
        {"not a std::exception", std::make_exception_ptr(Oddity{}), FailureKind::Internal,
         "internal error: an exception that is not a std::exception", ""},
        {"an int", std::make_exception_ptr(7), FailureKind::Internal, "internal error: an exception that is not a std::exception", ""},
        {"none", nullptr, FailureKind::Internal, "internal error: no exception", ""},
        {"a node's internal error names it",
         std::make_exception_ptr(ordwyn::NodeFailure("cull1", std::make_exception_ptr(Oddity{}))), FailureKind::Internal,
         "node 'cull1': internal error: an exception that is not a std::exception", "cull1"},
        {"a node's own kind stays",
         std::make_exception_ptr(ordwyn::NodeFailure("big", std::make_exception_ptr(std::bad_alloc()))), FailureKind::Memory,
         "out of memory", "big"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ordwyn::Failure failure = ordwyn::Classify(row.error);
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_EQ(failure.message, row.message);
        EXPECT_EQ(failure.node, row.node);
    }
}

TEST(CommandFailures, ADeadlineFromSeconds)
{
    // The start is passed in rather than read inside the function, so the results can be compared
    // exactly.
    const auto start = Clock::now();
    EXPECT_EQ(ordwyn::DeadlineAfter(std::chrono::duration<double>(1.5), start), start + std::chrono::milliseconds(1500));
    // Zero and negative limits mean no deadline, given as the largest time point. So do limits too
    // long for the clock: 64-bit nanoseconds reach about 9.2e9 seconds, less than 1e10.
    for (double none : {0.0, -1.0, 1e10, 1e300}) EXPECT_EQ(ordwyn::DeadlineAfter(std::chrono::duration<double>(none), start), Clock::time_point::max());
    // Only one second of the clock's range remains, so adding 10 must stop at the maximum;
    // wrapping round would give a deadline long past.
    const auto late = Clock::time_point::max() - std::chrono::seconds(1);
    EXPECT_EQ(ordwyn::DeadlineAfter(std::chrono::duration<double>(10), late), Clock::time_point::max());
}
