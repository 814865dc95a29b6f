#pragma once
// One evaluation as the module asks for it, and what came of it. Evaluate
// touches no Python object, so it runs with the interpreter's lock released
// and on worker threads.
#include "Packed.h"

#include "Korvel/Documents/Graph.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ordwyn::python {

struct Job {
    enum class Kind {
        Node,     // `node` on the packed `ports`
        Text,     // a JSON document in `text`
        Document, // a document packed from Python objects (maps included) in `text`
        Graph,    // the graph read before, on the packed graph inputs in `ports`
    };
    Kind kind = Kind::Node;
    std::string node;
    PackedPorts ports;
    std::string text;
    std::shared_ptr<const ordwyn::Graph> graph;
    std::size_t memoryLimit = 0; // 0: the runtime's default
    double timeLimit = 0;        // seconds; 0: none
    bool json = false;           // the answer as the command prints it
};

struct Failure {
    enum class Kind { None, BadDocument, Memory, Timeout, Host };
    Kind kind = Kind::None;
    std::string message;
};

struct Answer {
    Failure failure;
    bool perNode = false;  // packed: u32 nodes; per node text id and outcome (else one outcome)
    bool nodeError = false; // some node reported an error
    std::string data;       // packed results, or JSON text
};

Answer Evaluate(const Job& job) noexcept;

// The failure the exception in flight stands for (call in a catch block).
Failure CaptureFailure() noexcept;
// The evaluation stops `seconds` from now (none for 0).
void StartClock(Korvel::Runtime::Evaluation& evaluation, double seconds) noexcept;
// What the evaluation's memory limit leaves.
std::size_t Room(const Korvel::Runtime::Evaluation& evaluation) noexcept;

// A document packed with maps into the JSON value it stands for.
Json PackedToJson(std::string_view packed);

// Runs every job on `threads` threads (1: in the calling thread) and hands
// each answer to `deliver` on the calling thread, in job order, as soon as it
// and the ones before it are done. `unlocked` wraps every stretch of waiting
// and of evaluating in the calling thread (the module releases the
// interpreter's lock there); `poll` runs on the calling thread at least every
// 100 ms while it waits. Each job is released by the thread that evaluated
// it. When `deliver` or `poll` throws, the workers stop after their current
// job and the exception passes on.
void RunJobs(std::vector<Job>& jobs, unsigned threads, const std::function<void(std::size_t, Answer&)>& deliver,
             const std::function<void(const std::function<void()>&)>& unlocked, const std::function<void()>& poll);

// The processors this process may run on.
unsigned AvailableCores() noexcept;

} // namespace ordwyn::python
