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
    void Keep(const Korvel::Rule::ObjectProxy* proxy, std::uint32_t holder, std::uint32_t place)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(proxy);
        // Proxies made one after another mostly lie one after another at
        // one stride: such a run finds the place of any of its proxies by
        // arithmetic, in whatever order a result asks.
        // A run also keeps to one holder, at places one after another, so
        // that a find in it reads nothing of what is kept.
        Run* run = runs_.empty() ? nullptr : &runs_.back();
        const bool follows = run && run->holder == holder && place != kSelf && run->place != kSelf &&
                             run->place + run->count == place;
        if (follows && run->count == 1 && at > run->base && at - run->base <= kMaxStride) {
            run->stride = at - run->base;
            ++run->count;
        } else if (follows && run->count > 1 && at == run->base + run->stride * run->count) {
            ++run->count;
        } else {
            runs_.push_back({at, 0, kept_.size(), 1, holder, place});
        }
        kept_.push_back({proxy, holder, place});
        low_ = std::min(low_, proxy);
        high_ = std::max(high_, proxy);
    }
    // Room for `more` to keep, taken at once (an input of 10^6 items would
    // otherwise copy what is kept several times as it grows).
    void Expect(std::size_t more)
    {
        const std::size_t want = kept_.size() + more;
        if (want > kept_.capacity()) kept_.reserve(std::max(want, 2 * kept_.capacity()));
    }
    // The object `proxy` was made from (borrowed), or null. Inputs mostly
    // make their proxies one after another at one stride, so their places
    // follow from the address, in whatever order a result asks (see Run).
    // Where proxies lie too scattered for that, results mostly keep their
    // inputs' order, leaving some out (a cull, duplicates removed), so the
    // search looks a few places past the last find first, and just behind
    // it for a result in reverse order; where that misses (a sorted or
    // woven result, a gap, new values), an index from proxy to place
    // answers: made once per result, on the first miss, so that the whole
    // lookup stays linear in the result and the input.
    PyObject* Find(const Korvel::Rule::ObjectProxy* proxy)
    {
        // Proxies made after the inputs (new values) mostly lie outside
        // the inputs' addresses: those need no search.
        if (kept_.empty() || proxy < low_ || proxy > high_) return nullptr;
        // Runs of ten or so (the rows of a ragged list) leave it to the
        // search past the last find, which suits a result in order.
        if (usable_ < 0) usable_ = runs_.size() * 64 <= kept_.size() && SortRuns();
        if (usable_) return InRuns(reinterpret_cast<std::uintptr_t>(proxy));
        if (next_ >= 2 && kept_[next_ - 2].proxy == proxy) return Found(next_ - 2);
        const std::size_t end = std::min(kept_.size(), next_ + 64);
        for (std::size_t k = next_; k < end; ++k)
            if (kept_[k].proxy == proxy) return Found(k);
        if (index_.empty()) MakeIndex();
        // Open addressing: the place of each kept proxy, by its address.
        for (std::size_t h = Hash(proxy);; h = (h + 1) & (index_.size() - 1)) {
            const auto& [key, k] = index_[h];
            if (key == proxy) return Found(k);
            if (!key) return nullptr;
        }
    }

private:
    struct Kept {
        const Korvel::Rule::ObjectProxy* proxy;
        std::uint32_t holder, place;
    };
    PyObject* Current(const Kept& kept) const noexcept;
    std::vector<Kept> kept_;
    std::vector<PyObject*> held_;
    // Proxies kept one after another at one stride: kept_[first + i] is at
    // base + i * stride.
    struct Run {
        std::uintptr_t base, stride;
        std::size_t first, count;
        std::uint32_t holder, place; // of the first
    };
    static constexpr std::uintptr_t kMaxStride = 256;
    std::vector<Run> runs_;
    // Few long runs: the place by arithmetic, in the run found by halves
    // (or the last one found, as results mostly keep their inputs' order).
    // A proxy inside a run at its stride is one of the run's, as proxies
    // never overlap.
    PyObject* InRuns(std::uintptr_t at) const noexcept
    {
        const Run* run = &runs_[lastRun_];
        if (at < run->base || at > run->base + run->stride * (run->count - 1)) {
            auto after = std::upper_bound(runs_.begin(), runs_.end(), at,
                                          [](std::uintptr_t a, const Run& r) { return a < r.base; });
            if (after == runs_.begin()) return nullptr;
            run = &*(after - 1);
            lastRun_ = static_cast<std::size_t>(run - runs_.data());
        }
        const std::uintptr_t offset = at - run->base;
        std::size_t i = 0;
        if (offset != 0) {
            if (run->stride == 0 || offset % run->stride != 0 || offset / run->stride >= run->count) return nullptr;
            i = offset / run->stride;
        }
        return Current({reinterpret_cast<const Korvel::Rule::ObjectProxy*>(at), run->holder,
                        static_cast<std::uint32_t>(run->place + i)});
    }
    mutable std::size_t lastRun_ = 0;
    int usable_ = -1; // whether InRuns serves: unknown, no, yes
    // Sorts the runs by address, once (blocks of proxies need not rise in
    // address); whether they lie apart, so that a search by halves finds
    // the one run that can hold a proxy (otherwise the index serves).
    bool SortRuns();
    int sorted_ = -1; // unknown, no, yes
    PyObject* Found(std::size_t k) noexcept
    {
        next_ = k + 1;
        return Current(kept_[k]);
    }
    void MakeIndex();
    std::size_t Hash(const Korvel::Rule::ObjectProxy* proxy) const noexcept
    {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(proxy) >> 4) * 0x9e3779b97f4a7c15ull >>
                                        (64 - indexBits_));
    }
    std::vector<std::pair<const Korvel::Rule::ObjectProxy*, std::size_t>> index_;
    unsigned indexBits_ = 0;
    std::size_t next_ = 0; // just past the last find
    const Korvel::Rule::ObjectProxy* low_ = reinterpret_cast<const Korvel::Rule::ObjectProxy*>(UINTPTR_MAX);
    const Korvel::Rule::ObjectProxy* high_ = nullptr;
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
// within `limit` bytes as above (the tick of Stops checks their time).
py::object BuildResult(PackedReader& in, std::size_t limit, std::size_t named);
py::dict BuildResults(PackedReader& in, std::size_t limit, std::size_t named);

} // namespace ordwyn::python
