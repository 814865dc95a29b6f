#pragma once
// One evaluation as the module asks for it, and what came of it. Evaluate
// touches no Python object, so it runs with the interpreter's lock released
// and on worker threads.
#include "Packed.h"

#include "Korvel/Documents/Graph.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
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
    // Set when `ports` (Node, Graph) or `text` (Text, Document) are kept
    // elsewhere, in a batch's Store: then `kept` stands for them.
    bool stored = false;
    std::string_view kept;
    std::string_view Ports() const noexcept { return stored ? kept : std::string_view(ports); }
    std::string_view Text() const noexcept { return stored ? kept : std::string_view(text); }
    std::shared_ptr<const ordwyn::Graph> graph;
    std::size_t memoryLimit = 0; // 0: the runtime's default
    double timeLimit = 0;        // seconds; 0: none
    double spent = 0;            // seconds of the time limit taken already, by reading the job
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
    // What the memory limit left when the evaluation ended, and the time
    // limit (seconds; 0: none): for the answer's Python form to stay within.
    std::size_t room = 0;
    double timeLeft = 0;
    bool stored = false;    // `kept`, in a batch's Store, stands for `data`
    std::string_view kept;
    std::string_view Data() const noexcept { return stored ? kept : std::string_view(data); }
};

// Small byte strings of a batch, copied together into large blocks: one
// allocation per block rather than one per string, and all of them released
// at once, by whichever thread ends the batch. Used by one thread at a time.
class Store {
public:
    // Strings up to this size are kept here; longer ones keep their own
    // buffer, which goes as soon as its job or answer does.
    static constexpr std::size_t kSmall = 4096;
    std::string_view Keep(std::string_view bytes);

private:
    static constexpr std::size_t kBlock = 256 << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// The evaluations in flight, to stop them all at once (from any thread):
// on an interrupt, or when a batch stops at a failure.
class Cancellable;
class Cancels {
public:
    Cancels() = default;
    Cancels(const Cancels&) = delete;
    Cancels& operator=(const Cancels&) = delete;
    void CancelAll() noexcept;
    bool Cancelled() const noexcept { return cancelled_.load(); }
    // `lane` is cancelled with these while adopted: each worker of a batch
    // has its own, so that workers do not meet on one lock per job.
    void Adopt(Cancels& lane);
    void Release(Cancels& lane) noexcept;

private:
    friend class Cancellable;
    std::mutex mutex_;
    Cancellable* first_ = nullptr; // the live ones, linked through themselves: no allocation per run
    std::vector<Cancels*> lanes_;
    std::atomic<bool> cancelled_{false};
};

// While one lives, `evaluation` is in `cancels` (and is cancelled at once
// when they all were).
class Cancellable {
public:
    Cancellable(Cancels* cancels, Korvel::Runtime::Evaluation& evaluation);
    ~Cancellable();
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

private:
    friend class Cancels;
    Cancels* cancels_;
    Korvel::Runtime::Evaluation& evaluation_;
    Cancellable* previous_ = nullptr;
    Cancellable* next_ = nullptr;
};

Answer Evaluate(const Job& job, Cancels* cancels = nullptr) noexcept;

// The failure the exception in flight stands for (call in a catch block).
Failure CaptureFailure() noexcept;
// The evaluation stops `seconds` from now (none for 0).
void StartClock(Korvel::Runtime::Evaluation& evaluation, double seconds) noexcept;
// What the evaluation's memory limit leaves.
std::size_t Room(const Korvel::Runtime::Evaluation& evaluation) noexcept;

// A document packed with maps into the JSON value it stands for.
Json PackedToJson(std::string_view packed);

// Runs one job per item, `items` of them, on `threads` threads (1: in the
// calling thread). `read(i, job)` makes the job of item i on the calling
// thread, in item order; it returns false for an item without one (which
// the caller has settled itself). With several threads the workers start
// on the first jobs while the calling thread reads the rest. Each answer
// goes to `deliver(i, answer)` on the calling thread, in item order, as soon
// as it and the ones before it are done. `unlocked` wraps every stretch of
// waiting and of evaluating in the calling thread (the module releases the
// interpreter's lock there); `poll` runs on the calling thread at least every
// 100 ms while it waits. Each job is released by the thread that evaluated
// it. When `read` throws, the items before it are still delivered (so the
// first failure in item order is the one that passes on) and then its
// exception passes on; when `deliver` or `poll` throws, the workers stop
// after their current job and the exception passes on.
//
// What is held in flight is bounded: the workers run at most a few hundred
// jobs ahead of delivery, and wait while the answers not yet delivered take
// more than `heldBytes` (the job that is next to deliver always runs), so
// neither a slow item ahead nor a slow caller lets answers pile up. When
// the batch stops early, the evaluations in flight are cancelled. `cancels`
// holds every evaluation in flight, for the caller to cancel on an
// interrupt.
void RunJobs(std::size_t items, unsigned threads, const std::function<bool(std::size_t, Job&)>& read,
             const std::function<void(std::size_t, Answer&)>& deliver,
             const std::function<void(const std::function<void()>&)>& unlocked, const std::function<void()>& poll,
             std::size_t heldBytes, Cancels& cancels);

// The processors this process may run on.
unsigned AvailableCores() noexcept;

} // namespace ordwyn::python
