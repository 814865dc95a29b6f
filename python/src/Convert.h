#pragma once
// Python objects to packed values and packed results to Python objects.
// Everything here runs with the interpreter's lock held.
#include "Packed.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ordwyn::python {

namespace py = pybind11;

// A typed null: ordwyn.Null("Integer").
struct NullValue {
    Korvel::Rule::ObjectProxy::Kind kind;
};

// A value marked not valid: ordwyn.Invalid(5).
struct InvalidValue {
    py::object value;
};

// Result (outputs, messages) and Message (severity, port, text): named
// tuples made in C, cheap to make by the hundred thousand, and picklable.
void MakeResultTypes(py::module_& m);
PyTypeObject* ResultType() noexcept;
PyTypeObject* MessageType() noexcept;

// The Python objects that input proxies were made from, in the order they
// were made, so that a result gives the very objects back for the items a
// node passed on, as it passes on the very proxies. Only immutable ones:
// int, float, str. Rather than every object, each list or tuple they were
// read from is held, with the place of the object in it: an input of 10^6
// items then costs no reference count written on each item and again at the
// end. A list may change while the node runs (the interpreter's lock is
// released), so an object is handed back only if its place still holds an
// object of the same type and value; otherwise the result makes its own.
class Origins {
public:
    Origins() = default;
    Origins(const Origins&) = delete;
    Origins& operator=(const Origins&) = delete;
    ~Origins(); // with the interpreter's lock held

    // Holds a list or tuple whose items are to be kept by place (or, with
    // `self`, one object kept as itself); returns its number.
    std::uint32_t Hold(PyObject* object)
    {
        Py_INCREF(object);
        held_.push_back(object);
        return static_cast<std::uint32_t>(held_.size() - 1);
    }
    static constexpr std::uint32_t kSelf = UINT32_MAX; // a place that stands for the held object itself

    // Proxies made one after another mostly lie one after another at one
    // stride, from one holder at places in a row: such a run is kept as
    // one entry, nothing per proxy, and finds the place of any of its
    // proxies by arithmetic, in whatever order a result asks.
    void Keep(const Korvel::Rule::ObjectProxy* proxy, std::uint32_t holder, std::uint32_t place)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(proxy);
        Run* run = runs_.empty() ? nullptr : &runs_.back();
        const bool follows = run && run->holder == holder && place != kSelf && run->place != kSelf &&
                             run->place + run->count == place;
        if (follows && run->count == 1 && at > run->base && at - run->base <= kMaxStride) {
            run->stride = at - run->base;
            ++run->count;
        } else if (follows && run->count > 1 && at == run->base + run->stride * run->count) {
            ++run->count;
        } else {
            runs_.push_back({at, 0, 1, holder, place});
        }
        low_ = std::min(low_, at);
        high_ = std::max(high_, at);
    }

    // The object `proxy` was made from (borrowed), or null: found in the
    // run that holds its address (the last one found or the next, as
    // results mostly keep their inputs' order, else by halves). Should
    // runs' spans overlap (one run's proxies between another's, at a larger
    // stride), an index from proxy to place serves instead, made from the
    // runs on the first find.
    PyObject* Find(const Korvel::Rule::ObjectProxy* proxy)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(proxy);
        // Proxies made after the inputs (new values) mostly lie outside
        // the inputs' addresses: those need no search.
        if (runs_.empty() || at < low_ || at > high_) return nullptr;
        if (sorted_ < 0) SortRuns();
        if (sorted_ == 0) return InIndex(at);
        const Run* run = &runs_[lastRun_];
        if (!Within(*run, at)) {
            if (lastRun_ + 1 < runs_.size() && Within(runs_[lastRun_ + 1], at)) {
                run = &runs_[++lastRun_];
            } else {
                auto after = std::upper_bound(runs_.begin(), runs_.end(), at,
                                              [](std::uintptr_t a, const Run& r) { return a < r.base; });
                if (after == runs_.begin()) return nullptr;
                run = &*(after - 1);
                lastRun_ = static_cast<std::size_t>(run - runs_.data());
            }
        }
        // A proxy inside a run at its stride is one of the run's, as
        // proxies never overlap.
        const std::uintptr_t offset = at - run->base;
        std::size_t i = 0;
        if (offset != 0) {
            if (run->stride == 0 || offset % run->stride != 0 || offset / run->stride >= run->count) return nullptr;
            i = offset / run->stride;
        }
        return Current(proxy, run->holder, run->place == kSelf ? kSelf : static_cast<std::uint32_t>(run->place + i));
    }

private:
    struct Run {
        std::uintptr_t base, stride; // the run's proxy i is at base + i * stride
        std::size_t count;
        std::uint32_t holder, place; // of the first
    };
    static bool Within(const Run& run, std::uintptr_t at) noexcept
    {
        return at >= run.base && at <= run.base + run.stride * (run.count - 1);
    }
    // The object at `place` of the holder if it still stands for `proxy`.
    PyObject* Current(const Korvel::Rule::ObjectProxy* proxy, std::uint32_t holder, std::uint32_t place) const noexcept;
    // Sorts the runs by address, once (blocks of proxies need not rise in
    // address), and tells whether they lie apart.
    void SortRuns();
    PyObject* InIndex(std::uintptr_t at);
    void MakeIndex();
    std::size_t Hash(std::uintptr_t at) const noexcept
    {
        return static_cast<std::size_t>((at >> 4) * 0x9e3779b97f4a7c15ull >> (64 - indexBits_));
    }
    static constexpr std::uintptr_t kMaxStride = 256;
    std::vector<Run> runs_;
    std::vector<PyObject*> held_;
    int sorted_ = -1; // unknown, no (interleaved: the index serves), yes
    std::size_t lastRun_ = 0;
    struct Entry {
        std::uintptr_t at;
        std::uint32_t holder, place;
    };
    std::vector<Entry> index_; // open addressing, at most half full
    unsigned indexBits_ = 0;
    std::uintptr_t low_ = UINTPTR_MAX, high_ = 0;
};

// The deadline of the conversion on this thread (Python values to the
// runtime's and back), and its check for signals: the loops of a conversion
// tick, and every few thousand ticks the deadline and the signals are
// checked, raising TimeoutError or what a signal's handler raises.
class Stops {
public:
    explicit Stops(double seconds); // 0: no deadline, signals only
    ~Stops() { current_ = outer_; }
    Stops(const Stops&) = delete;
    Stops& operator=(const Stops&) = delete;
    static void Tick()
    {
        if ((++ticks_ & 0xfff) == 0) Check();
    }
    static void Check();
    // Seconds since it began (0 without a deadline).
    double Spent() const noexcept;

private:
    static inline thread_local Stops* current_ = nullptr;
    static inline thread_local unsigned ticks_ = 0;
    std::chrono::steady_clock::time_point start_, deadline_;
    Stops* outer_;
};

// While one lives, the cyclic garbage collector is off: building many
// results (lists and dicts, no cycles among them) would otherwise set off
// collections that walk every live object again and again.
class NoCollection {
public:
    NoCollection() : was_(PyGC_Disable()) {}
    ~NoCollection()
    {
        if (was_) PyGC_Enable();
    }
    NoCollection(const NoCollection&) = delete;
    NoCollection& operator=(const NoCollection&) = delete;

private:
    int was_;
};

// The Python types of Null and Invalid, once the module has made them.
void SetValueTypes(PyTypeObject* null, PyTypeObject* invalid);

const char* KindName(Korvel::Rule::ObjectProxy::Kind kind) noexcept;
// Throws ValueError for a name that is no type.
Korvel::Rule::ObjectProxy::Kind KindNamed(const std::string& name);

// Text as a str, bytes that are not UTF-8 as lone surrogates
// (surrogateescape), as results give it.
py::str PyText(std::string_view text);

// The UTF-8 bytes of a name (a str), a lone surrogate included as its
// bytes would be.
std::string NameText(PyObject* name);

// The place of a batch's item in error messages ("documents[3]"), spelled
// out only when one is raised.
struct Where {
    const char* prefix = "";
    std::size_t index = 0;
    bool indexed = false;
    const char* suffix = "";
    std::string Text() const { return indexed ? prefix + std::to_string(index) + suffix : std::string(prefix); }
};

// Packs `ports` (a mapping of port name to values) as PackedPorts. A list or
// tuple gives the port's values, anything else one value. `where` prefixes
// error messages. Raises (as py::error_already_set) TypeError for what has no
// value form, OverflowError for an int outside 32 bits, ValueError for
// nesting deeper than the document limit.
void PackPorts(std::string& out, PyObject* ports, const struct Where& where);

// Packs a document: dicts become maps, values as above.
void PackDocument(std::string& out, PyObject* document, const struct Where& where);

// The proxies of `ports` (as for PackPorts) in `evaluation`, directly.
std::vector<Korvel::Runtime::Port> ToPorts(Korvel::Runtime::Evaluation& evaluation, PyObject* ports, Origins& origins);

// The Python form of an outcome, handing back input objects where they came
// through; throws the host's out-of-memory error past about `limit` bytes.
// Stops with the evaluation's deadline.
// With `numpy` (the module), an output whose values are all integers, all
// doubles or all booleans (none null or marked not valid, at least one)
// comes back as a NumPy array of int32, float64 or bool.
// `limit` is what the memory limit leaves, `named` the limit the error
// names; `upstream` the ids for upstream_errors. `used` (when given) is what
// results of the same answer took before, and is moved on past this one.
py::object BuildResult(const Korvel::Runtime::Outcome& outcome, Origins& origins, std::size_t limit, std::size_t named,
                       Korvel::Runtime::Evaluation& evaluation, const std::vector<std::string>& upstream = {},
                       std::size_t* used = nullptr, PyObject* numpy = nullptr);

// The Python form of a packed outcome, and of packed results per node id,
// within `limit` bytes as above (the tick of Stops checks their time), with
// `numpy` arrays as above.
py::object BuildResult(PackedReader& in, std::size_t limit, std::size_t named, PyObject* numpy = nullptr);
py::dict BuildResults(PackedReader& in, std::size_t limit, std::size_t named, PyObject* numpy = nullptr);

} // namespace ordwyn::python
