#pragma once
// `ordwyn run --batch`: JSON Lines in, one result line per input line out,
// the lines evaluated on several threads (the document library's ordered
// batch engine).
#include "Korvel/Documents/Runner.h"

#include <cstdio>
#include <iosfwd>
#include <optional>

namespace ordwyn {

struct BatchOptions {
    RunSettings settings;       // for every line; a line's graph inputs override settings.inputs
    bool failOnError = false;
    unsigned jobs = 0;          // 0: the cores available to the process
    std::optional<Graph> graph; // set: each line is an object of this graph's inputs
    // The progress line on standard error: nullopt shows it when standard
    // error is a terminal.
    std::optional<bool> progress;
};

// The most threads a batch takes.
inline constexpr unsigned kMaxJobs = 1024;

// The threads `jobs` asks for: itself, or the cores the process may run on.
unsigned BatchThreads(unsigned jobs);

// The bytes of lines and results a batch holds in flight, beside what its
// evaluations hold: a quarter of one evaluation's limit, at least 1 MiB and
// at most 16 MiB.
std::size_t BatchWindowBytes(std::size_t memoryLimit);

// Reads `in` to its end and writes one line per input line to `out`, in
// input order. Returns the exit status: 1 when a line failed in the host or
// the output could not be written, else 2 when a line was bad, else 3 when
// `failOnError` and a node reported an error, else 0. With `failOnError`,
// each node error of line N goes to `err` as "ordwyn: line N: ID.PORT: TEXT".
int RunBatch(const BatchOptions& options, std::FILE* in, std::ostream& out, std::ostream& err);

} // namespace ordwyn
