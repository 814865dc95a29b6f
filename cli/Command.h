#pragma once
// What the `ordwyn` command does, apart from parsing its arguments.
#include "Korvel/Documents/Failure.h"
#include "Korvel/Documents/Runner.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <cstddef>
#include <string>
#include <vector>

namespace ordwyn {

enum ExitStatus { kEvaluated = 0, kHostFailure = 1, kBadInput = 2, kNodeError = 3 };

struct RunOptions {
    std::string file;                   // "-" for standard input; empty with a batch
    std::optional<std::string> messages; // key-to-text JSON file
    int checkingLevel = 0;
    std::vector<std::string> plugin; // in load order; none: the library's own
    std::string format = "json";
    std::optional<std::string> maxMemory; // bytes, or with K, M or G
    std::vector<std::string> inputs;     // NAME=JSON or NAME=@FILE
    std::optional<std::string> select;   // ID.PORT, or PORT for a single-node document
    bool failOnError = false;
    bool exact = false;
    bool trace = false;                 // the result names where each output value was first seen
    std::optional<std::string> batch;    // JSON Lines file, or - for standard input
    std::optional<std::string> graph;    // with a batch: each line gives this graph's inputs
    unsigned jobs = 0;                   // batch threads; 0: the cores available
    std::optional<std::string> timeLimit; // seconds, fractions allowed
    std::optional<bool> progress;        // with a batch: nullopt shows it on a terminal
};

// The smallest --max-memory: below it no evaluation could do anything.
inline constexpr std::size_t kMinimumMemoryLimit = std::size_t(1) << 20;

// "512M" and the like as bytes; nullopt when it is not such a size.
std::optional<std::size_t> ParseSize(const std::string& text);
// "2.5" and the like as seconds (finite, above 0); nullopt otherwise.
std::optional<double> ParseSeconds(const std::string& text);

struct NodesOptions {
    bool json = false;
    std::vector<std::string> plugin;
};

struct GraphOptions {
    std::string file;
    std::vector<std::string> plugin;
    std::optional<std::string> maxMemory; // bounds reading the document
    std::optional<std::string> timeLimit; // seconds, for reading it
};

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::optional<std::string> open;      // a graph the page opens at start
    std::optional<std::string> maxMemory; // per evaluation
    double timeLimit = 10;                // seconds per evaluation
    std::optional<std::string> maxBody;   // request bodies larger than this get 413
    std::vector<std::string> plugin;
};

// The exit status of each kind of failure.
int ExitStatus(FailureKind kind);

// One line for standard error per error message of the run's nodes:
// "ordwyn: PREFIXID.PORT: TEXT" ("PORT: TEXT" or "TEXT" alone for a
// single-node document, "ID: TEXT" for a message on a node of a graph),
// control characters escaped.
std::string ErrorMessages(const RunResult& run, const std::string& prefix = "");

// What `reading` leaves of its memory limit for the run; the host's
// out-of-memory error when nothing is left.
std::size_t LeftAfterReading(Korvel::Runtime::Evaluation& reading);
// Takes the time since `started` off the settings' time limit; the host's
// time-limit error when it is spent.
void SpendReadingTime(RunSettings& settings, std::chrono::steady_clock::time_point started,
                      Korvel::Runtime::Evaluation& reading);

const char* Version();

// The plug-in beside the running command, or in its installed location.
std::optional<std::string> FindPlugin();

int Run(const RunOptions& options, std::ostream& out, std::ostream& err);
// Prints the document's graph as Graphviz DOT.
int Dot(const GraphOptions& options, std::ostream& out, std::ostream& err);
int Nodes(const NodesOptions& options, std::ostream& out, std::ostream& err);
// Serves the playground until SIGINT or SIGTERM (Serve.cpp).
int Serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

// Flushes and closes standard output at the end of the program: a write
// that failed there turns the success `status` into exit status 1, with
// one line on `err`.
int CloseStandardOutput(int status, std::ostream& err);

} // namespace ordwyn
