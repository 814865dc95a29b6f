// The Python module ordwyn._ordwyn: nodes and graphs on Python values.
#include "Convert.h"
#include "Jobs.h"

#include "Korvel/Checking.h"
#include "Korvel/Documents/Catalogue.h"
#include "Korvel/Documents/Text.h"
#include "Korvel/Documents/Trace.h"
#include "Korvel/Rule/NodeLogic.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <malloc.h>
#include <filesystem>
#include <limits>
#include <memory>

namespace py = pybind11;
using namespace ordwyn::python;

namespace {

// Owned references, set once when the module is initialised and kept from then on. ExceptionOf,
// NodeErrorOf and Call read them, so they have to be created before anything that can raise them
// is run.
PyObject* badDocumentError = nullptr;
PyObject* hostError = nullptr;
PyObject* nodeError = nullptr;

// The exception a failure stands for, as an object (for return_exceptions).
py::object ExceptionOf(const Failure& failure)
{
    // Host is the starting value, so a failure of kind Host, and None as well, comes out as
    // HostError. Callers test for None first.
    PyObject* type = hostError;
    switch (failure.kind) {
    case Failure::Kind::BadDocument: type = badDocumentError; break;
    case Failure::Kind::Memory: type = PyExc_MemoryError; break;
    case Failure::Kind::Timeout: type = PyExc_TimeoutError; break;
    case Failure::Kind::Host:
    case Failure::Kind::None: break;
    }
    // Calling the type gives an instance that is not raised yet: a batch can still set `index` on
    // it, and either raise it or store it among the results.
    return py::handle(type)(py::str(failure.message));
}

// Raises an exception instance that is already built, so attributes set on it, such as `index` or
// `result`, reach the Python caller. The interpreter's lock must be held.
[[noreturn]] void Raise(const py::object& exception)
{
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

// Builds the NodeError for a result in which some node reported an error; the caller has already
// checked that flag. With `json` the result is a str with no messages to walk, so the general text
// stays.
py::object NodeErrorOf(const py::object& result, bool json)
{
    // The first error names what failed; the whole result rides along.
    std::string text = "a node reported an error";
    // Stops at the first message of severity "error" and returns true; warnings and the like are
    // passed over. Id "a", port "List" and text "bad" give "a: List: bad"; an empty id or a port
    // of None drops its part.
    auto describe = [&](const py::handle& r, const std::string& id) {
        for (py::handle m : r.attr("messages")) {
            if (m.attr("severity").cast<std::string>() != "error") continue;
            py::object port = m.attr("port");
            text = (id.empty() ? "" : id + ": ") + (port.is_none() ? "" : port.cast<std::string>() + ": ") +
                   m.attr("text").cast<std::string>();
            return true;
        }
        return false;
    };
    if (json) {
        // The JSON text holds it all.
    } else if (py::isinstance<py::dict>(result)) {
        // A dict of Results per node id: the walk ends at the first node that has an error
        // message, so later ones are found only through `result`.
        for (auto [id, r] : result.cast<py::dict>())
            if (describe(r, id.cast<std::string>())) break;
    } else {
        describe(result, "");
    }
    py::object e = py::handle(nodeError)(py::str(text));
    e.attr("result") = result;
    return e;
}

// Options are checked as Python would check them, each error naming its
// option: a bool is no number here, though Python counts it as an int.
[[noreturn]] void Refuse(PyObject* type, const std::string& text)
{
    PyErr_SetString(type, text.c_str());
    throw py::error_already_set();
}

std::string TypeName(const py::handle& o) { return Py_TYPE(o.ptr())->tp_name; }

// An int option at least `low`; values past `high` raise OverflowError, or
// with `clamp` stand as `high`.
long long IntOption(const py::object& value, const char* name, const char* what, long long low, long long high,
                    bool clamp)
{
    PyObject* o = value.ptr();
    if (!PyLong_Check(o) || PyBool_Check(o))
        Refuse(PyExc_TypeError, std::string(name) + " takes " + what + " (an int), not " + TypeName(value));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow < 0 || (!overflow && v < low))
        Refuse(PyExc_ValueError, std::string(name) + " must be at least " + std::to_string(low));
    if (overflow > 0 || v > high) {
        if (clamp) return high;
        Refuse(PyExc_OverflowError, std::string(name) + " is past its largest value, " + std::to_string(high));
    }
    return v;
}

std::size_t MemoryLimit(const py::object& maxMemory)
{
    // The runtime's default, asked once: working it out costs a system call,
    // which a batch of small documents would pay per document.
    static const std::size_t byDefault = Korvel::Runtime::Evaluation().MemoryLimit();
    if (maxMemory.is_none()) return byDefault;
    return static_cast<std::size_t>(
        IntOption(maxMemory, "max_memory", "a number of bytes", 1, std::numeric_limits<std::int64_t>::max(), false));
}

// About 31 years: past it a deadline would overflow the clock.
constexpr double kLongestTimeLimit = 1e9;

double TimeLimit(const py::object& timeLimit)
{
    if (timeLimit.is_none()) return 0;
    PyObject* o = timeLimit.ptr();
    if (PyBool_Check(o) || !(PyLong_Check(o) || PyFloat_Check(o)))
        Refuse(PyExc_TypeError, "time_limit takes a number of seconds (an int or a float), not " + TypeName(timeLimit));
    double seconds = PyFloat_AsDouble(o);
    if (seconds == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        seconds = std::numeric_limits<double>::infinity();
    }
    if (std::isnan(seconds) || seconds <= 0) Refuse(PyExc_ValueError, "time_limit must be a number of seconds above 0");
    if (seconds > kLongestTimeLimit)
        Refuse(PyExc_OverflowError, "time_limit is past its largest value, 1e9 seconds (leave it out for none)");
    return seconds;
}

// The options a single run and a batch share, after checking. ReadOptions replaces a max_memory of
// None by the runtime's actual default, while a timeLimit of 0 still means none.
struct Options {
    bool failOnError = false;
    std::size_t memoryLimit = 0;
    double timeLimit = 0;
};

Options ReadOptions(bool failOnError, const py::object& maxMemory, const py::object& timeLimit)
{
    // Braces evaluate from left to right, so when both limits are wrong it is max_memory that gets
    // reported.
    return {failOnError, MemoryLimit(maxMemory), TimeLimit(timeLimit)};
}

// Inputs given as a dict positionally and as keywords, merged into one dict.
py::dict Merge(const py::object& inputs, const py::kwargs& named)
{
    if (inputs.is_none()) return named;
    if (!PyDict_Check(inputs.ptr())) throw py::type_error("inputs must be a dict from port name to values");
    // This is the caller's own dict, not a copy, so whoever receives the merged inputs must only
    // read them.
    if (named.empty()) return inputs.cast<py::dict>();
    // With both forms given, a new dict takes the entries, which leaves the caller's dict
    // unchanged.
    py::dict all;
    for (auto [k, v] : inputs.cast<py::dict>()) all[k] = v;
    for (auto [k, v] : named) {
        // {"List": [1]} together with List=[2] raises here; neither form silently wins over the
        // other.
        if (all.contains(k)) throw py::type_error("input '" + k.cast<std::string>() + "' is given twice");
        all[k] = v;
    }
    return all;
}

// Handed to RunJobs as `unlocked`. The lock is taken back when `release` goes out of scope, also
// when `body` throws, so `body` must not touch Python objects but the code after it may.
void Unlocked(const std::function<void()>& body)
{
    py::gil_scoped_release release;
    body();
}

// Lets Python run the signal handlers that are due. Ctrl-C normally becomes a KeyboardInterrupt
// here, and throwing it out of `poll` is what makes RunJobs stop its workers.
void CheckSignals()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

unsigned long mainThread = 0; // the interpreter's main thread, which alone handles signals

// Ctrl-C while the runtime works with the interpreter's lock released: the
// interpreter's own check comes only once the call returns. So SIGINT has a
// handler of ours in front of the interpreter's, which it calls in turn:
// while a watch lives (on the main thread, which alone handles signals), it
// writes a byte to a pipe, and a thread of ours that reads the pipe cancels
// the evaluations in flight, which stop within about 100 ms; the call then
// raises what the interpreter's handler raises (KeyboardInterrupt). When
// Python code installs another SIGINT handler, the interpreter's C handler
// comes back in front: the next watch puts ours before it again.
class SignalWatch {
public:
    explicit SignalWatch(Cancels& cancels)
    {
        if (PyThread_get_thread_ident() != mainThread) return;
        State& s = Ready();
        if (s.write.load() < 0) return;
        // Asking the system for the handler takes a system call: a run of
        // a small list takes a microsecond or two, so it is asked again only
        // after a pause (Python code that installs a SIGINT handler and runs
        // at once misses the watch for that long).
        const auto now = std::chrono::steady_clock::now();
        if (now - asked > std::chrono::milliseconds(100)) {
            asked = now;
            const PyOS_sighandler_t current = PyOS_getsig(SIGINT);
            installed = current == &Handler;
            // SIG_DFL and SIG_IGN: no Python handler, nothing to raise.
            if (!installed && current != SIG_DFL && current != SIG_IGN && current != SIG_ERR) {
                previous.store(current);
                installed = PyOS_setsig(SIGINT, &Handler) != SIG_ERR;
            }
        }
        if (!installed) return;
        std::lock_guard<std::mutex> lock(s.mutex);
        armed_ = true;
        outer_ = s.active;
        s.active = &cancels;
        watching.store(true);
    }
    ~SignalWatch()
    {
        if (!armed_) return;
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.active = outer_;
        watching.store(outer_ != nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    struct State {
        std::mutex mutex;
        int read = -1;
        std::atomic<int> write{-1};
        bool made = false;
        Cancels* active = nullptr;
    };
    static inline std::atomic<PyOS_sighandler_t> previous{nullptr};
    static inline std::chrono::steady_clock::time_point asked{}; // with the interpreter's lock
    static inline bool installed = false;
    static inline std::atomic<bool> watching{false};
    static inline std::atomic<bool> forked{false}; // set in a forked child, whose pipe is the parent's
    static State& state()
    {
        static State* s = new State(); // kept: the thread reads it to the process's end
        return *s;
    }
    // Async-signal-safe: atomics, write() and the interpreter's handler.
    static void Handler(int signal)
    {
        const int saved = errno;
        const int fd = state().write.load();
        if (watching.load() && fd >= 0) (void)!write(fd, "!", 1);
        errno = saved;
        if (PyOS_sighandler_t next = previous.load(); next && next != SIG_DFL && next != SIG_IGN) next(signal);
    }
    // The pipe and its reader, made again in a forked child (which has no
    // reader, and shares the parent's pipe).
    static State& Ready()
    {
        State& s = state();
        if (s.made && !forked.load()) return s;
        static const bool registered = pthread_atfork(nullptr, nullptr, [] { forked.store(true); }) == 0;
        if (!registered) return s;
        forked.store(false);
        s.made = true;
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.read >= 0) {
            close(s.read);
            close(s.write.load());
        }
        s.read = -1;
        s.write.store(-1);
        s.active = nullptr;
        watching.store(false);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return s;
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK); // the reader waits
        try {
            std::thread([&s, fd = fds[0]] { Read(s, fd); }).detach();
        } catch (const std::system_error&) {
            close(fds[0]);
            close(fds[1]);
            return s;
        }
        s.read = fds[0];
        s.write.store(fds[1]);
        return s;
    }
    static void Read(State& s, int fd)
    {
        char bytes[64];
        for (;;) {
            const ssize_t n = read(fd, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.active) s.active->CancelAll();
        }
    }
    bool armed_ = false;
    Cancels* outer_ = nullptr;
};

// After a cancelled run: the signal's own exception, or KeyboardInterrupt
// when its handler raised none.
[[noreturn]] void RaiseInterrupt()
{
    CheckSignals();
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

// The Python form of an answer: a Result, a dict of Results per node id, or
// the JSON text; or the exception it stands for. Its making counts against
// what the answer's limits left, as its evaluation would have.
py::object Built(Answer& answer, bool json, const Options& options, bool& failed, PyObject* numpy)
{
    failed = answer.failure.kind != Failure::Kind::None;
    if (failed) return ExceptionOf(answer.failure);
    py::object result;
    try {
        Stops stops(options.timeLimit > 0 ? answer.timeLeft : 0);
        if (json) {
            const std::string_view text = answer.Data();
            if (text.size() > answer.room) throw Korvel::Memory::OutOfMemory("out of memory");
            PyObject* o = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
            if (!o) throw py::error_already_set();
            result = py::reinterpret_steal<py::object>(o);
        } else {
            PackedReader in(answer.Data());
            result = answer.perNode ? py::object(BuildResults(in, answer.room, options.memoryLimit, numpy))
                                    : BuildResult(in, answer.room, options.memoryLimit, numpy);
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TimeoutError)) throw;
        failed = true;
        return e.value();
    } catch (const Korvel::Memory::OutOfMemory&) {
        failed = true;
        return ExceptionOf(CaptureFailure());
    }
    return result;
}

// Whether a name needs escaping to be shown: then it names no node or port.
bool Unprintable(const std::string& name)
{
    // Node and port names are ASCII identifiers: those need no quoting.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '\'' && c != '\\';
    });
    return !plain && ordwyn::Quote(name, '\'') != "'" + name + "'";
}

[[noreturn]] void RaiseBadDocument(const std::string& text)
{
    PyErr_SetString(badDocumentError, text.c_str());
    throw py::error_already_set();
}

// The node's name as the host takes it; a name no node could have is
// refused here, quoted as the command quotes it (the host's own message
// would end at a NUL).
std::string NodeName(const py::object& node)
{
    if (!PyUnicode_Check(node.ptr()))
        Refuse(PyExc_TypeError, "node takes the name of a node template (a str), not " + TypeName(node));
    std::string name = NameText(node.ptr());
    if (Unprintable(name)) RaiseBadDocument("unknown node " + ordwyn::Quote(name, '\''));
    return name;
}

// The names an unknown node or port of a run may have meant (" (did you
// mean ...?)"), as a document's reader suggests them.
std::string Suggestion(const std::string& node, const py::dict& ports)
{
    try {
        std::vector<std::string> names;
        for (const auto item : ports)
            if (PyUnicode_Check(item.first.ptr())) names.push_back(NameText(item.first.ptr()));
        std::vector<std::string_view> views(names.begin(), names.end());
        return ordwyn::SuggestNames(node, views);
    } catch (...) {
        return {}; // a suggestion is a courtesy: never a failure of its own
    }
}

// Runs `body` with the interpreter's lock released, a Ctrl-C cancelling
// what is in `cancels`.
template <class Body> void Watched(Cancels& cancels, Body&& body)
{
    SignalWatch watch(cancels);
    py::gil_scoped_release release;
    body();
}

// One node, in the calling thread: inputs straight into proxies and the
// result straight out of them, the interpreter's lock released while the
// node runs.
// NumPy for as_numpy=True, imported only then: the module needs it nowhere else.
py::object NumpyFor(bool asNumpy)
{
    if (!asNumpy) return py::object();
    try {
        return py::module_::import("numpy");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        PyErr_SetString(PyExc_ImportError, "as_numpy=True needs NumPy, which does not import");
        throw py::error_already_set();
    }
}

// Runs `body(evaluation)` in an evaluation of `options`' limits that a
// Ctrl-C cancels, and turns whatever it throws into the module's exceptions.
template <class Body> void Evaluated(const Options& options, Cancels& cancels, Body&& body)
{
    try {
        Korvel::Runtime::Evaluation evaluation(options.memoryLimit);
        StartClock(evaluation, options.timeLimit);
        Cancellable cancellable(&cancels, evaluation);
        body(evaluation);
    } catch (py::error_already_set&) {
        throw;
    } catch (py::builtin_exception&) {
        throw;
    } catch (...) {
        if (cancels.Cancelled()) RaiseInterrupt();
        Raise(ExceptionOf(CaptureFailure()));
    }
}

py::object RunNode(const py::object& nodeName, const py::object& inputs, bool failOnError, const py::object& maxMemory,
                   const py::object& timeLimit, bool asNumpy, const py::kwargs& named)
{
    Options options = ReadOptions(failOnError, maxMemory, timeLimit);
    const py::object numpy = NumpyFor(asNumpy);
    const std::string node = NodeName(nodeName);
    py::dict ports = Merge(inputs, named);
    Origins origins; // released last, with the lock held
    py::object result;
    bool nodeError = false;
    Cancels cancels;
    Evaluated(options, cancels, [&](Korvel::Runtime::Evaluation& evaluation) {
        Stops stops(0); // signals; the evaluation keeps the time
        std::vector<Korvel::Runtime::Port> values = ToPorts(evaluation, ports.ptr(), origins);
        for (const auto& port : values)
            if (Unprintable(port.name.str()))
                RaiseBadDocument("node " + ordwyn::Quote(node, '\'') + " has no input port " +
                                 ordwyn::Quote(port.name.str(), '\''));
        Korvel::Runtime::Outcome outcome;
        try {
            Watched(cancels, [&] { outcome = evaluation.Run(Korvel::UString(node), values); });
        } catch (const Korvel::Runtime::BadRequest& e) {
            // An unknown node or port: with the names it may have meant.
            RaiseBadDocument(e.what() + Suggestion(node, ports));
        }
        nodeError = ordwyn::HasError(outcome);
        NoCollection quiet;
        result = BuildResult(outcome, origins, Room(evaluation), options.memoryLimit, evaluation, {}, nullptr,
                             numpy ? numpy.ptr() : nullptr);
    });
    if (options.failOnError && nodeError) Raise(NodeErrorOf(result, false));
    return result;
}

struct BatchOptions {
    Options options;
    unsigned threads;
    py::object progress;
    bool json;
    bool returnExceptions;
    py::object numpy; // for as_numpy=True
};

// Runs one job per item that `prepare(job, item, i)` makes; an item that
// cannot be read raises, or with return_exceptions stands as its exception
// in the results.
template <class Prepare>
py::list Prepared(const py::object& items, const BatchOptions& b, Prepare&& prepare)
{
    // A list of our own: progress callbacks run while items are still being
    // read, and may change the caller's list.
    PyObject* copy = PySequence_List(items.ptr());
    if (!copy) throw py::error_already_set();
    py::list all = py::reinterpret_steal<py::list>(copy);
    const std::size_t total = all.size();
    py::list results(total);
    std::size_t done = 0, reported = 0;
    const std::size_t step = std::max<std::size_t>(1, total / 100);
    auto report = [&] {
        if (b.progress.is_none() || (done - reported < step && done != total) || done == reported) return;
        reported = done;
        b.progress(done, total);
    };
    auto place = [&](std::size_t i, py::object result) {
        PyList_SetItem(results.ptr(), static_cast<Py_ssize_t>(i), result.release().ptr());
        ++done;
    };
    NoCollection quiet;
    Cancels cancels;
    SignalWatch watch(cancels);
    std::unique_ptr<py::error_already_set> interrupt;
    RunJobs(
        total, b.threads,
        [&](std::size_t i, Job& job) {
            try {
                try {
                    // Reading the item counts against its time limit.
                    Stops stops(b.options.timeLimit);
                    prepare(job, py::handle(PyList_GET_ITEM(all.ptr(), static_cast<Py_ssize_t>(i))), i);
                    job.spent = stops.Spent();
                } catch (py::builtin_exception& e) {
                    e.set_error();
                    throw py::error_already_set();
                }
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) {
                    // KeyboardInterrupt (what a signal raised): the batch
                    // stops at the next poll, not after the items in flight.
                    interrupt = std::make_unique<py::error_already_set>(std::move(e));
                    throw std::runtime_error("interrupted"); // ends the reading; the poll raises

                }
                py::object exception = e.value();
                exception.attr("index") = i;
                if (!b.returnExceptions) throw;
                // Reported by the next poll or delivery, not here: what
                // `read` raises waits for the items before it, a raising
                // callback has to stop the batch at once.
                place(i, std::move(exception));
                return false;
            }
            job.memoryLimit = b.options.memoryLimit;
            job.timeLimit = b.options.timeLimit;
            job.json = b.json;
            return true;
        },
        [&](std::size_t i, Answer& answer) {
            bool failed = false;
            py::object result = Built(answer, b.json, b.options, failed, b.numpy ? b.numpy.ptr() : nullptr);
            if (!failed && b.options.failOnError && answer.nodeError) {
                result = NodeErrorOf(result, b.json);
                failed = true;
            }
            if (failed) {
                result.attr("index") = i;
                if (!b.returnExceptions) Raise(result);
            }
            place(i, std::move(result));
            report();
        },
        Unlocked,
        [&] {
            if (interrupt) throw py::error_already_set(std::move(*interrupt));
            CheckSignals();
            if (cancels.Cancelled()) RaiseInterrupt();
            report();
        },
        // Answers waiting for delivery: at most one evaluation's limit.
        b.options.memoryLimit, cancels);
    report(); // items at the end that could not be read
    return results;
}

unsigned Threads(const py::object& threads)
{
    if (threads.is_none()) return AvailableCores();
    // More threads than that would only wait on each other.
    return static_cast<unsigned>(IntOption(threads, "threads", "a number of threads", 1, 1024, true));
}

const py::object& Progress(const py::object& progress)
{
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        Refuse(PyExc_TypeError, "progress takes a callable progress(done, total), not " + TypeName(progress));
    return progress;
}

// A document as a job: JSON text (str or bytes) or a dict.
void ReadDocument(Job& job, const py::handle& document, const Where& where)
{
    // Everything is copied or packed into the job here, with the lock held, because a worker later
    // evaluates it without the lock and must not reach back into the Python object.
    PyObject* o = document.ptr();
    if (PyUnicode_Check(o)) {
        Py_ssize_t size = 0;
        // The pointer belongs to the str object, hence the copy below. The call fails for a str
        // that has no UTF-8 form, for instance one with a lone surrogate.
        const char* text = PyUnicode_AsUTF8AndSize(o, &size);
        if (!text) throw py::error_already_set();
        job.kind = Job::Kind::Text;
        job.text.assign(text, static_cast<std::size_t>(size));
    } else if (PyBytes_Check(o)) {
        // The bytes go in as they are; nothing at this point checks that they are UTF-8 or JSON.
        job.kind = Job::Kind::Text;
        job.text.assign(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
    } else if (PyDict_Check(o)) {
        job.kind = Job::Kind::Document;
        PackDocument(job.text, o, where);
    } else {
        throw py::type_error(where.Text() + ": a document is a dict or JSON text, not " + std::string(Py_TYPE(o)->tp_name));
    }
}

// as_numpy=True with as_json=True is refused: JSON text has no arrays.
py::object BatchNumpy(bool asNumpy, bool json)
{
    if (asNumpy && json) throw py::value_error("as_numpy=True and as_json=True exclude each other");
    return NumpyFor(asNumpy);
}

py::list RunBatch(const py::object& documents, const py::object& threads, const py::object& progress, bool json,
                  bool failOnError, bool returnExceptions, const py::object& maxMemory, const py::object& timeLimit,
                  bool asNumpy)
{
    BatchOptions b{ReadOptions(failOnError, maxMemory, timeLimit), Threads(threads), Progress(progress), json, returnExceptions,
                   BatchNumpy(asNumpy, json)};
    return Prepared(documents, b, [](Job& job, const py::handle& document, std::size_t i) {
        ReadDocument(job, document, Where{"documents[", i, true, "]"});
    });
}

// The bytes of a file, refused past `limit` bytes as they are read (a
// device or a pipe has no size to ask first).
std::string ReadFile(const py::object& path, std::size_t limit)
{
    py::object file = py::module_::import("builtins").attr("open")(path, "rb");
    std::string text;
    try {
        // A regular file larger than the limit is refused before any of it
        // is read.
        py::module_ os = py::module_::import("os");
        py::object status = os.attr("fstat")(file.attr("fileno")());
        if (py::module_::import("stat").attr("S_ISREG")(status.attr("st_mode")).cast<bool>() &&
            status.attr("st_size").cast<unsigned long long>() > limit)
            Refuse(PyExc_MemoryError, "the file is larger than the limit of " +
                                          std::to_string((limit + (1u << 20) - 1) >> 20) + " MiB (max_memory)");
        constexpr std::size_t kChunk = 1 << 20;
        for (;;) {
            py::bytes chunk = file.attr("read")(std::min<std::size_t>(kChunk, limit - text.size() + 1));
            const std::string_view bytes = chunk;
            if (bytes.empty()) break;
            if (bytes.size() > limit - text.size())
                Refuse(PyExc_MemoryError, "the file is larger than the limit of " +
                                              std::to_string((limit + (1u << 20) - 1) >> 20) + " MiB (max_memory)");
            text.append(bytes);
        }
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return text;
}

// Reading a document: its faults as BadDocument, its memory past the limit
// as MemoryError.
template <class Body> auto Call(Body&& body)
{
    try {
        return body();
    } catch (const ordwyn::BadDocument& e) {
        PyErr_SetString(badDocumentError, e.what());
        throw py::error_already_set();
    } catch (const Korvel::Memory::OutOfMemory& e) {
        Refuse(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        Refuse(PyExc_MemoryError, "out of memory");
    }
}

py::object FromJson(const ordwyn::Json& j);

class GraphObject {
public:
    GraphObject(const py::object& source, const py::object& maxMemory)
    {
        Job job;
        PyObject* o = source.ptr();
        ordwyn::Json document;
        // The text and its tree are read within max_memory.
        Korvel::Runtime::Evaluation budget(MemoryLimit(maxMemory));
        Korvel::Runtime::Evaluation::Active active(budget);
        if (PyDict_Check(o)) {
            PackDocument(job.text, o, Where{});
            document = PackedToJson(job.text);
        } else if (IsJsonText(o)) {
            std::string text = PyBytes_Check(o) ? std::string(py::bytes(source)) : NameText(o);
            if (text.size() > MemoryLimit(maxMemory))
                Refuse(PyExc_MemoryError, "the document is larger than the limit of max_memory bytes");
            document = Call([&] { return ordwyn::Parse(text, budget); });
        } else if (PyUnicode_Check(o) || PyBytes_Check(o) || PyObject_HasAttrString(o, "__fspath__")) {
            const std::string text = ReadFile(source, MemoryLimit(maxMemory));
            document = Call([&] {
                budget.Charge(text.size());
                return ordwyn::Parse(text, budget);
            });
        } else {
            throw py::type_error("Graph takes a path, a dict or JSON text, not " + std::string(Py_TYPE(o)->tp_name));
        }
        graph_ = std::make_shared<const ordwyn::Graph>(Call([&] { return ordwyn::ReadGraph(document); }));
        document_ = std::move(document);
    }

    // The document it was read from, to pickle it by.
    const ordwyn::Json& Document() const noexcept { return document_; }

    // A str or bytes that opens an object (after white space) is JSON text,
    // not a path: no path a user means starts so.
    static bool IsJsonText(PyObject* o)
    {
        std::string_view text;
        Py_ssize_t size = 0;
        if (PyBytes_Check(o)) {
            text = std::string_view(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
        } else if (PyUnicode_Check(o)) {
            const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
            if (!utf8) {
                PyErr_Clear();
                return false;
            }
            text = std::string_view(utf8, static_cast<std::size_t>(size));
        }
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        return first != std::string_view::npos && text[first] == '{';
    }

    // The declared inputs and their defaults (None for a required one).
    py::dict Inputs() const
    {
        py::dict inputs;
        for (const auto& input : graph_->inputs)
            inputs[PyText(input.name)] = input.defaultValues ? FromJson(*input.defaultValues) : py::none();
        return inputs;
    }

    // (id, template) of each node, in the order they run.
    py::list Nodes() const
    {
        py::list nodes;
        for (const auto& node : graph_->nodes) nodes.append(py::make_tuple(PyText(node.id), PyText(node.node)));
        return nodes;
    }

    // In the calling thread, as run() runs a node: the inputs straight into
    // proxies, so that the items passed on come back as the very objects.
    py::object Run(const py::object& given, bool failOnError, const py::object& maxMemory, const py::object& timeLimit,
                   bool asNumpy, const py::kwargs& named)
    {
        Options options = ReadOptions(failOnError, maxMemory, timeLimit);
        const py::object numpy = NumpyFor(asNumpy);
        py::dict inputs = Merge(given, named);
        Origins origins; // released last, with the lock held
        py::dict results;
        bool anyError = false;
        Cancels cancels;
        Evaluated(options, cancels, [&](Korvel::Runtime::Evaluation& evaluation) {
            Korvel::Runtime::Evaluation::Active active(evaluation);
            Stops stops(0); // signals; the evaluation keeps the time
            ordwyn::InputValues values;
            for (auto& port : ToPorts(evaluation, inputs.ptr(), origins))
                values[port.name.str()] = std::move(port.values);
            std::vector<ordwyn::NodeResult> ran;
            Watched(cancels, [&] { ran = ordwyn::RunGraph(evaluation, *graph_, values); });
            NoCollection quiet;
            // One answer: its results count together.
            const std::size_t room = Room(evaluation);
            std::size_t used = 0;
            for (const auto& r : ran) {
                anyError = anyError || ordwyn::HasError(r.outcome);
                results[PyText(r.id)] =
                    BuildResult(r.outcome, origins, room, options.memoryLimit, evaluation, r.upstreamErrors, &used,
                                numpy ? numpy.ptr() : nullptr);
            }
        });
        if (options.failOnError && anyError) Raise(NodeErrorOf(results, false));
        return results;
    }

    // Where each output value came from, as `ordwyn run --trace` tells it:
    // {place: origin}, the first place each value was seen.
    py::object Trace(const py::object& given, const py::object& maxMemory, const py::object& timeLimit,
                     const py::kwargs& named)
    {
        Options options = ReadOptions(false, maxMemory, timeLimit);
        py::dict inputs = Merge(given, named);
        Origins origins;
        std::string text;
        Cancels cancels;
        Evaluated(options, cancels, [&](Korvel::Runtime::Evaluation& evaluation) {
            Korvel::Runtime::Evaluation::Active active(evaluation);
            Stops stops(0);
            ordwyn::InputValues values;
            for (auto& port : ToPorts(evaluation, inputs.ptr(), origins))
                values[port.name.str()] = std::move(port.values);
            Watched(cancels, [&] {
                ordwyn::Trace trace(evaluation, graph_->single);
                std::vector<ordwyn::NodeResult> ran = ordwyn::RunGraph(evaluation, *graph_, values, &trace);
                ordwyn::PrintLimit limit(Room(evaluation), options.memoryLimit);
                ordwyn::WriteTrace(text, trace, ran);
            });
        });
        return py::module_::import("json").attr("loads")(py::bytes(text));
    }

    py::list RunBatch(const py::object& inputs, const py::object& threads, const py::object& progress, bool json,
                      bool failOnError, bool returnExceptions, const py::object& maxMemory, const py::object& timeLimit,
                      bool asNumpy)
    {
        BatchOptions b{ReadOptions(failOnError, maxMemory, timeLimit), Threads(threads), Progress(progress), json,
                       returnExceptions, BatchNumpy(asNumpy, json)};
        return Prepared(inputs, b, [&](Job& job, const py::handle& values, std::size_t i) {
            if (!PyDict_Check(values.ptr())) throw py::type_error("inputs[" + std::to_string(i) + "] must be a dict");
            GraphJob(job, py::reinterpret_borrow<py::dict>(values), Where{"inputs[", i, true, "]."});
        });
    }

    std::string Dot() const { return ordwyn::ToDot(*graph_); }

    // Follows the order of the graph's node vector. Each read of `node_ids` builds a new list, so
    // changing it does not affect the graph.
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (const auto& node : graph_->nodes) ids.push_back(node.id);
        return ids;
    }

private:
    // Packs into `job`, whose buffers may come from an earlier job.
    void GraphJob(Job& job, const py::dict& inputs, const Where& where)
    {
        job.kind = Job::Kind::Graph;
        job.graph = graph_;
        // The buffer may still hold the ports of an earlier item, which must not end up in this
        // one.
        job.ports.clear();
        PackPorts(job.ports, inputs.ptr(), where);
    }

    std::shared_ptr<const ordwyn::Graph> graph_;
    ordwyn::Json document_;
};

// Converts recursively, so the call depth follows the nesting of the value. Object entries are
// added in the order in which the JSON value yields them.
py::object FromJson(const ordwyn::Json& j)
{
    switch (j.type()) {
    case ordwyn::Json::value_t::object: {
        py::dict d;
        for (const auto& [k, v] : j.items()) d[py::str(k)] = FromJson(v);
        return std::move(d);
    }
    case ordwyn::Json::value_t::array: {
        py::list l;
        for (const auto& v : j) l.append(FromJson(v));
        return std::move(l);
    }
    case ordwyn::Json::value_t::string: return py::str(j.get_ref<const std::string&>());
    case ordwyn::Json::value_t::boolean: return py::bool_(j.get<bool>());
    case ordwyn::Json::value_t::number_integer:
    case ordwyn::Json::value_t::number_unsigned: return py::int_(j.get<std::int64_t>());
    case ordwyn::Json::value_t::number_float: return py::float_(j.get<double>());
    // JSON null, and any type not listed above, becomes None.
    default: return py::none();
    }
}

// The catalogue as `ordwyn nodes --json` prints it.
py::object Nodes() { return FromJson(ordwyn::CatalogueJson(ordwyn::Catalogue())); }

// The plug-in lives beside the host runtime, in the build tree and where
// both are installed; the module knows the runtime's place from the loader,
// so neither the current directory nor the library search path plays a part.
std::string FindPlugin()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    Dl_info info{};
    // dladdr tells which loaded file contains an address, so a function of the host runtime leads
    // to the runtime's own library. The plug-in beside it is the first choice.
    if (dladdr(reinterpret_cast<void*>(&Korvel::Runtime::ReleaseKeptMemory), &info) && info.dli_fname)
        candidates.push_back(fs::path(info.dli_fname).parent_path() / "libordwyn.so");
    // The address of this very function leads to the module's file, and the plug-in directory is
    // taken relative to that.
    if (dladdr(reinterpret_cast<void*>(&FindPlugin), &info) && info.dli_fname)
        candidates.push_back(fs::path(info.dli_fname).parent_path() / ORDWYN_PYTHON_PLUGIN_DIR / "libordwyn.so");
    std::error_code ec;
    for (const fs::path& candidate : candidates) {
        // Resolves symbolic links and ".." parts. The overloads with an error code make a
        // candidate that cannot be resolved drop out, so the next one still gets its turn.
        fs::path full = fs::weakly_canonical(fs::absolute(candidate, ec), ec);
        if (!ec && full.is_absolute() && fs::exists(full, ec)) return full.string();
    }
    std::string tried;
    for (const auto& c : candidates) tried += (tried.empty() ? "" : ", ") + c.string();
    throw std::runtime_error("cannot find libordwyn.so (looked at " + tried + ")");
}

// An evaluation of 10^6 items takes and frees some 50 MiB of short-lived
// blocks. With the C library's defaults those come fresh from the kernel each
// time (blocks of a few MiB are mapped and unmapped, the heap's top is given
// back), and faulting the pages in costs more than the node's work. Keeping
// freed memory up to a bound for reuse makes a second evaluation as fast as
// the work. Settings the user gave the C library are left alone.
void TuneAllocator()
{
    // Only the presence of a variable counts, not its value, and any one of them leaves both
    // settings untouched.
    if (std::getenv("GLIBC_TUNABLES") || std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_"))
        return;
    // Blocks below 32 MiB now come from the heap, where freed memory can be used again, instead of
    // being mapped one by one. Up to 128 MiB of free memory at the heap's top is kept before it
    // goes back to the kernel.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

const char* const kRunDoc = R"(run(node, inputs=None, /, *, fail_on_error=False, max_memory=None, time_limit=None, as_numpy=False, **ports)

Runs the node of template `node` ("CullN", "ShiftListV1", ...) on the given
input ports and returns a Result. Each port takes a list or tuple of values, or
one value: run("CullN", listBase=[1, 2, 3], frequency=3). To put one list on a
port, wrap it: List=[[1, 2]]. Ports may also come as a dict in `inputs`.

Values are int (signed 32-bit; others raise OverflowError), float, bool, str,
None (a null), list, Null("Integer") (a typed null) and Invalid(value).
Messages the node reports are data on the result; with fail_on_error=True an
error message raises NodeError instead. Raises BadDocument for an unknown node
or port, MemoryError past max_memory bytes (default: a quarter of physical
memory), TimeoutError past time_limit seconds, HostError when the host fails.
NumPy arrays of one dimension go wherever a list does; with as_numpy=True an
output of integers, floats or booleans only comes back as a NumPy array
(int32, float64, bool).)";

const char* const kBatchDoc = R"(run_batch(documents, threads=None, *, progress=None, as_json=False, fail_on_error=False, return_exceptions=False, max_memory=None, time_limit=None, as_numpy=False)

Evaluates documents (dicts, or JSON text as str or bytes, in the form of the
ordwyn command: {"node": ..., "inputs": {...}} or a graph with "nodes") on
`threads` threads (default: every core this process may use), with the
interpreter's lock released while the runtime works. Returns one result per
document, in input order: a Result, a dict of Results per node id for a graph,
or with as_json=True the JSON text the command prints. Each document is its own
evaluation with its own memory limit. progress(done, total) is called on the
calling thread as results come in (about every 1%) and at the end. The first
failing document raises its exception (with an `index` attribute); with
return_exceptions=True the exception stands in its place instead.)";

} // namespace

PYBIND11_MODULE(_ordwyn, m)
{
    m.doc() = "Nodes and graphs of the List Management library on Python values.";

    badDocumentError = PyErr_NewExceptionWithDoc(
        "ordwyn.BadDocument", "The document or request is malformed or names what does not exist.", PyExc_ValueError, nullptr);
    hostError = PyErr_NewExceptionWithDoc("ordwyn.HostError",
                                          "The evaluation failed inside the host (a failed assertion, a plug-in that "
                                          "cannot be loaded).",
                                          PyExc_RuntimeError, nullptr);
    nodeError = PyErr_NewExceptionWithDoc("ordwyn.NodeError",
                                          "A node reported an error and fail_on_error was set; `result` holds the result.",
                                          PyExc_RuntimeError, nullptr);
    m.attr("BadDocument") = py::handle(badDocumentError);
    m.attr("HostError") = py::handle(hostError);
    m.attr("NodeError") = py::handle(nodeError);

    py::class_<NullValue> null(m, "Null", "A null of a type: Null(\"Integer\"). A plain None is a null of type Object.");
    null.def(py::init([](const std::string& type) { return NullValue{KindNamed(type)}; }), py::arg("type"))
        .def_property_readonly("type", [](const NullValue& n) { return KindName(n.kind); })
        .def("__eq__", [](const NullValue& a, const py::object& b) {
            return py::isinstance<NullValue>(b) && b.cast<const NullValue&>().kind == a.kind;
        })
        .def("__hash__", [](const NullValue& n) { return py::hash(py::str(KindName(n.kind))); })
        .def("__repr__", [](const NullValue& n) { return "ordwyn.Null('" + std::string(KindName(n.kind)) + "')"; })
        // By __reduce__, the one form every pickle protocol takes: protocols 0
        // and 1 would otherwise make the object without its constructor.
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::type::of(self), py::make_tuple(KindName(self.cast<const NullValue&>().kind)));
        });

    py::class_<InvalidValue> invalid(m, "Invalid", "A value marked not valid: Invalid(5), Invalid([1, 2]).");
    invalid.def(py::init([](py::object value) { return InvalidValue{std::move(value)}; }), py::arg("value"))
        .def_readonly("value", &InvalidValue::value)
        .def("__eq__", [](const InvalidValue& a, const py::object& b) {
            return py::isinstance<InvalidValue>(b) && a.value.equal(b.cast<const InvalidValue&>().value);
        })
        .def("__hash__", [](const InvalidValue& v) { return py::hash(py::make_tuple("Invalid", v.value)); })
        .def("__repr__", [](const InvalidValue& v) { return "ordwyn.Invalid(" + py::repr(v.value).cast<std::string>() + ")"; })
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::type::of(self), py::make_tuple(self.cast<const InvalidValue&>().value));
        });

    MakeResultTypes(m);

    SetValueTypes(reinterpret_cast<PyTypeObject*>(null.ptr()), reinterpret_cast<PyTypeObject*>(invalid.ptr()));

    m.def("run", &RunNode, kRunDoc, py::arg("node"), py::arg("inputs") = py::none(), py::pos_only(), py::kw_only(),
          py::arg("fail_on_error") = false, py::arg("max_memory") = py::none(), py::arg("time_limit") = py::none(),
          py::arg("as_numpy") = false);
    m.def("run_batch", &RunBatch, kBatchDoc, py::arg("documents"), py::arg("threads") = py::none(), py::kw_only(),
          py::arg("progress") = py::none(), py::arg("as_json") = false, py::arg("fail_on_error") = false,
          py::arg("return_exceptions") = false, py::arg("max_memory") = py::none(), py::arg("time_limit") = py::none(),
          py::arg("as_numpy") = false);
    m.def("nodes", &Nodes, "The node catalogue, as `ordwyn nodes --json` prints it: one dict per template, in catalogue order, "
          "with its ports (type, whole list or one item), port families and a one-line description.");
    m.def("set_checking_level", [](int level) { MACH__checking_level = level; }, py::arg("level"),
          "Sets the host's checking level (0 by default): above 0 some nodes assert the classes of what they read, "
          "and a failed assertion raises HostError. Set it while nothing runs.");
    m.def("cores", &AvailableCores, "The number of processors this process may run on (run_batch's default).");

    py::class_<GraphObject>(m, "Graph", "A graph document (or a single-node one), read and checked once, to run many times.")
        .def(py::init<py::object, py::object>(), py::arg("source"), py::kw_only(), py::arg("max_memory") = py::none(),
             "Reads a graph from a path (str or path-like), a dict or JSON text (a str or bytes that starts with "
             "'{'); a file is read within max_memory bytes "
             "(default: a quarter of physical memory).")
        .def("run", &GraphObject::Run, py::arg("inputs") = py::none(), py::pos_only(), py::kw_only(),
             py::arg("fail_on_error") = false, py::arg("max_memory") = py::none(), py::arg("time_limit") = py::none(),
             py::arg("as_numpy") = false,
             "Runs the graph on its named inputs (over their defaults); returns a dict of Results per node id, in the "
             "order the nodes ran.")
        .def("run_batch", &GraphObject::RunBatch, py::arg("inputs"), py::arg("threads") = py::none(), py::kw_only(),
             py::arg("progress") = py::none(), py::arg("as_json") = false, py::arg("fail_on_error") = false,
             py::arg("return_exceptions") = false, py::arg("max_memory") = py::none(), py::arg("time_limit") = py::none(),
             py::arg("as_numpy") = false,
             "Runs the graph once per dict of named inputs, as run_batch does documents.")
        .def("trace", &GraphObject::Trace, py::arg("inputs") = py::none(), py::pos_only(), py::kw_only(),
             py::arg("max_memory") = py::none(), py::arg("time_limit") = py::none(),
             "Runs the graph as run() does and returns where each output value came from, as `ordwyn run --trace` "
             "tells it: a dict from each place of each output ('ID.PORT[i][j]') to the first place its value was "
             "seen ('ID.inputs.PORT[i]' where it was typed in, 'inputs.NAME[i]' where it was given as a graph "
             "input, its own place where a node made it).")
        .def("dot", &GraphObject::Dot, "The graph as Graphviz DOT.")
        .def_property_readonly("node_ids", &GraphObject::Ids, "The node ids in the order they run.")
        .def_property_readonly("inputs", &GraphObject::Inputs,
                               "The declared inputs, name to default values (None for a required one), in order.")
        .def_property_readonly("nodes", &GraphObject::Nodes, "(id, template) of each node, in the order they run.")
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::type::of(self), py::make_tuple(FromJson(self.cast<const GraphObject&>().Document())));
        });

    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    TuneAllocator();
    std::string plugin;
    try {
        plugin = FindPlugin();
        static auto* loaded = new Korvel::Runtime::Plugin(plugin); // kept: nodes serve until the process ends
        (void)loaded;
    } catch (const std::exception& e) {
        throw py::import_error(std::string("ordwyn: ") + e.what());
    }
    m.attr("PLUGIN") = plugin;
}
