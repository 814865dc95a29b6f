#pragma once
// Python objects to packed values and packed results to Python objects.
// Everything here runs with the interpreter's lock held.
#include "Packed.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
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
        kept_.push_back({proxy, holder, place});
    }
    // Room for `more` to keep, taken at once (an input of 10^6 items would
    // otherwise copy what is kept several times as it grows).
    void Expect(std::size_t more)
    {
        const std::size_t want = kept_.size() + more;
        if (want > kept_.capacity()) kept_.reserve(std::max(want, 2 * kept_.capacity()));
    }
    // The object `proxy` was made from (borrowed), or null. Results mostly
    // keep their inputs' order, leaving some out (a cull, duplicates
    // removed), so the search looks some places past the last find: a gap
    // wider than that would lose every later find, as the search would stay
    // behind it. After a run of misses (a sorted result, new values) it
    // looks only a few places, and it looks just behind for a result in
    // reverse order.
    PyObject* Find(const Korvel::Rule::ObjectProxy* proxy) noexcept
    {
        if (next_ >= 2 && kept_[next_ - 2].proxy == proxy) return Found(next_ - 2);
        const std::size_t reach = misses_ < 8 ? 64 : 4;
        const std::size_t end = std::min(kept_.size(), next_ + reach);
        for (std::size_t k = next_; k < end; ++k)
            if (kept_[k].proxy == proxy) return Found(k);
        ++misses_;
        return nullptr;
    }

private:
    struct Kept {
        const Korvel::Rule::ObjectProxy* proxy;
        std::uint32_t holder, place;
    };
    PyObject* Current(const Kept& kept) const noexcept;
    std::vector<Kept> kept_;
    std::vector<PyObject*> held_;
    PyObject* Found(std::size_t k) noexcept
    {
        next_ = k + 1;
        misses_ = 0;
        return Current(kept_[k]);
    }
    std::size_t next_ = 0;   // just past the last find
    std::size_t misses_ = 0; // since the last find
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
py::object BuildResult(const Korvel::Runtime::Outcome& outcome, Origins& origins, std::size_t limit,
                       Korvel::Runtime::Evaluation& evaluation);

// The Python form of a packed outcome, and of packed results per node id.
py::object BuildResult(PackedReader& in);
py::dict BuildResults(PackedReader& in);

} // namespace ordwyn::python
