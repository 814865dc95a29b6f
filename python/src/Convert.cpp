#include "Convert.h"

#include "Korvel/Documents/Document.h"
#include "Korvel/Memory.h"

#include <climits>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

namespace ordwyn::python {

using Kind = Korvel::Rule::ObjectProxy::Kind;

namespace {

PyTypeObject* nullType = nullptr;
PyTypeObject* invalidType = nullptr;

// A conversion failure on its way out of nested lists, gathering the place
// (list positions, document keys) as it passes each level: spelling the
// place out costs nothing unless something fails.
struct Misfit {
    PyObject* type;
    std::string what;
    std::string place;
};

// Writes values packed, as PackedWriter would, through a cursor of its own
// into room made ahead: a document is many small writes, and appending
// each to the string costs a call and a check of its own. Finish trims the
// string to what was written.
class PackSink {
public:
    explicit PackSink(std::string& out) : out_(out), at_(out.size()) {}
    // Writes from `at` on, over what `out` holds there.
    PackSink(std::string& out, std::size_t at) : out_(out), at_(at) {}
    void Integer(std::int32_t v, PyObject*)
    {
        char* p = Room(1 + sizeof v);
        *p = static_cast<char>(Tag::Integer);
        std::memcpy(p + 1, &v, sizeof v);
    }
    void Double(double v, PyObject*)
    {
        char* p = Room(1 + sizeof v);
        *p = static_cast<char>(Tag::Double);
        std::memcpy(p + 1, &v, sizeof v);
    }
    void Boolean(bool v) { Put(v ? Tag::True : Tag::False); }
    void String(std::string_view v, PyObject*)
    {
        Put(Tag::String);
        Text(v);
    }
    void Null(Kind kind)
    {
        char* p = Room(2);
        p[0] = static_cast<char>(Tag::Null);
        p[1] = static_cast<char>(static_cast<std::uint8_t>(kind));
    }
    void Invalid() { Put(Tag::Invalid); }
    // A list or map: its tag, and room for its count, filled in by Close.
    std::size_t Open(Tag tag, std::size_t items, PyObject* = nullptr)
    {
        Put(tag);
        std::size_t at = U32(0);
        // Room for the usual item (a tag and a number) up front: growing by
        // doubling would copy a large list's packing several times.
        if (out_.size() - at_ < 9 * items) out_.resize(at_ + 9 * items);
        return at;
    }
    void Key(std::string_view key) { Text(key); }
    void Close(std::size_t at, std::uint32_t count) { std::memcpy(out_.data() + at, &count, sizeof count); }
    // Writes `v`; returns where, for Close.
    std::size_t U32(std::uint32_t v)
    {
        std::size_t at = at_;
        std::memcpy(Room(sizeof v), &v, sizeof v);
        return at;
    }
    void Text(std::string_view v)
    {
        U32(static_cast<std::uint32_t>(v.size()));
        if (!v.empty()) std::memcpy(Room(v.size()), v.data(), v.size());
    }
    void Finish() { out_.resize(at_); }

private:
    void Put(Tag tag) { *Room(1) = static_cast<char>(tag); }
    char* Room(std::size_t n)
    {
        if (out_.size() - at_ < n) Grow(n);
        char* p = out_.data() + at_;
        at_ += n;
        return p;
    }
    [[gnu::noinline]] void Grow(std::size_t n) { out_.resize(std::max(2 * out_.size(), at_ + n + 64)); }
    std::string& out_;
    std::size_t at_; // the end of what was written
};

// Makes the proxies straight away, in the calling thread.
class ProxySink {
public:
    ProxySink(Korvel::Runtime::Evaluation& evaluation, Origins& origins) : evaluation_(evaluation), origins_(origins) {}
    void Integer(std::int32_t v, PyObject* origin) { Put(evaluation_.Integer(v), origin); }
    void Double(double v, PyObject* origin) { Put(evaluation_.Double(v), origin); }
    void Boolean(bool v) { Put(evaluation_.Boolean(v), nullptr); }
    void String(std::string_view v, PyObject* origin) { Put(evaluation_.String(v), origin); }
    void Null(Kind kind) { Put(evaluation_.Null(kind), nullptr); }
    void Invalid() { invalid_ = true; }
    // `sequence`: the list or tuple whose items follow, in order.
    // The frames outlive their lists, their items' room reused by the next
    // list at that depth: a list of 10^5 small lists then costs no heap
    // allocation for each.
    std::size_t Open(Tag, std::size_t items, PyObject* sequence)
    {
        if (open_ == frames_.size()) frames_.emplace_back();
        Frame& frame = frames_[open_++];
        frame.items.clear();
        frame.items.reserve(items);
        frame.invalid = std::exchange(invalid_, false);
        frame.holder = sequence ? origins_.Hold(sequence) : kNone;
        return 0;
    }
    void Key(std::string_view) { throw std::logic_error("no maps among values"); }
    void Close(std::size_t, std::uint32_t)
    {
        Frame& frame = frames_[--open_];
        Korvel::Rule::ObjectProxy* list = evaluation_.List(frame.items);
        if (frame.invalid) list->MarkInvalid();
        frames_[open_ - 1].items.push_back(list);
    }
    // The values of one port: the items of `sequence`, or one value.
    void Begin(std::size_t items, PyObject* sequence)
    {
        Open(Tag::List, items, sequence);
    }
    Korvel::Runtime::Values End()
    {
        Korvel::Runtime::Values values = std::move(frames_[--open_].items);
        frames_[open_].items = {};
        return values;
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    void Put(Korvel::Rule::ObjectProxy* proxy, PyObject* origin)
    {
        Frame& frame = frames_[open_ - 1];
        if (std::exchange(invalid_, false)) {
            proxy->MarkInvalid();
        } else if (origin) {
            // The items of a list each make one value here, so the count so
            // far is the item's place in it.
            const std::size_t place = frame.items.size();
            if (frame.holder != kNone && place < Origins::kSelf)
                origins_.Keep(proxy, frame.holder, static_cast<std::uint32_t>(place));
            else if (frame.holder == kNone)
                origins_.Keep(proxy, origins_.Hold(origin), Origins::kSelf);
        }
        frame.items.push_back(proxy);
    }
    struct Frame {
        Korvel::Runtime::Values items;
        bool invalid = false;
        std::uint32_t holder = kNone; // in `origins_`, of the sequence read; kNone for a port's one value
    };
    Korvel::Runtime::Evaluation& evaluation_;
    Origins& origins_;
    std::vector<Frame> frames_;
    std::size_t open_ = 0; // the frames in use, from the first
    bool invalid_ = false;
};

// The value of an exact int within 32 bits read in place: one of one digit,
// or of two within range (false for any other, which the general call reads).
inline bool SmallInt(PyObject* o, std::int32_t& value) noexcept
{
#if PY_VERSION_HEX >= 0x030C0000
    if (!PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o))) return false;
    const Py_ssize_t v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o));
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
#else
    static_assert(PyLong_SHIFT <= 30, "a digit fits in 31 bits");
    const Py_ssize_t size = Py_SIZE(o);
    const digit* digits = reinterpret_cast<PyLongObject*>(o)->ob_digit;
    if (size == 2 || size == -2) {
        // Two digits: 2^30 and above in size, which 32 bits hold up to 2^31.
        const std::int64_t magnitude =
            static_cast<std::int64_t>(digits[0]) | static_cast<std::int64_t>(digits[1]) << PyLong_SHIFT;
        const std::int64_t v = size < 0 ? -magnitude : magnitude;
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
        value = static_cast<std::int32_t>(v);
        return true;
    }
    if (size < -1 || size > 1) return false;
    // With no digits, the one allocated holds anything.
    value = size == 0 ? 0 : static_cast<std::int32_t>(size * static_cast<Py_ssize_t>(digits[0]));
    return true;
#endif
}

// The value of an exact int within 32 bits, as SmallInt or with a call.
inline bool SmallOrAny(PyObject* o, std::int32_t& value) noexcept
{
    if (SmallInt(o, value)) return true;
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    if (overflow || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// The UTF-8 form of a str (null with the Python error set). An ASCII str,
// the usual kind, is its own: read in place, without a call.
inline const char* Utf8(PyObject* o, Py_ssize_t& size)
{
    if (PyUnicode_IS_COMPACT_ASCII(o)) {
        size = PyUnicode_GET_LENGTH(o);
        return static_cast<const char*>(PyUnicode_DATA(o));
    }
    return PyUnicode_AsUTF8AndSize(o, &size);
}

} // namespace

// The bytes of a str that has lone surrogates, which have no UTF-8 form:
// those that stand for bytes (as results give bytes that are not UTF-8)
// become those bytes again; with `anySurrogate` any other becomes its three
// bytes (a name, to be quoted in a message), else raises. Call with the
// error of Utf8 set.
std::string SurrogateBytes(PyObject* o, bool anySurrogate)
{
    PyErr_Clear();
    PyObject* bytes = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
    if (!bytes && anySurrogate) {
        PyErr_Clear();
        bytes = PyUnicode_AsEncodedString(o, "utf-8", "surrogatepass");
    }
    if (!bytes) throw py::error_already_set();
    py::object held = py::reinterpret_steal<py::object>(bytes);
    return std::string(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
}

std::string NameText(PyObject* o)
{
    Py_ssize_t size = 0;
    if (const char* text = Utf8(o, size)) return std::string(text, static_cast<std::size_t>(size));
    return SurrogateBytes(o, true);
}

namespace {

// Reads Python objects into a sink: the type of each, the nesting limit, and
// where a value that does not convert stands.
template <class Sink> class Walker {
public:
    Walker(Sink& sink, bool maps) : sink_(sink), maps_(maps) {}

    void Value(PyObject* o, std::size_t depth)
    {
        PyTypeObject* t = Py_TYPE(o);
        // The common exact types first, then the rest in an order where
        // bool comes before int (it derives from it).
        if (t == &PyLong_Type) return Integer(o, o);
        if (t == &PyUnicode_Type) return String(o, o);
        if (t == &PyFloat_Type) return sink_.Double(PyFloat_AS_DOUBLE(o), o);
        if (t == &PyList_Type) return List(o, depth + 1);
        if (t == &PyDict_Type && maps_) return Map(o, depth + 1);
        if (o == Py_True || o == Py_False) return sink_.Boolean(o == Py_True);
        if (o == Py_None) return sink_.Null(Kind::Object);
        if (PyList_Check(o) || PyTuple_Check(o)) return List(o, depth + 1);
        if (t == nullType) return sink_.Null(py::handle(o).cast<const NullValue&>().kind);
        if (t == invalidType) {
            sink_.Invalid();
            py::object inner = py::handle(o).cast<const InvalidValue&>().value;
            return Value(inner.ptr(), depth);
        }
        if (maps_ && PyDict_Check(o)) return Map(o, depth + 1);
        if (PyLong_Check(o)) return Integer(o, nullptr);
        if (PyFloat_Check(o)) {
            double v = PyFloat_AsDouble(o);
            if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            return sink_.Double(v, nullptr);
        }
        if (PyUnicode_Check(o)) return String(o, nullptr);
        if (IsArray(t)) return Array(o, depth + 1, nullptr);
        if (PyIndex_Check(o)) {
            py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o));
            if (!index) throw py::error_already_set();
            return Integer(index.ptr(), nullptr);
        }
        throw Misfit{PyExc_TypeError,
                     std::string("cannot convert ") + t->tp_name +
                         " (values are int, float, bool, str, None, list, ordwyn.Null and ordwyn.Invalid)",
                     ""};
    }

    // The items of a list or tuple, each a value; returns their count.
    std::uint32_t Items(PyObject* o, std::size_t depth)
    {
        std::uint32_t count = 0;
        // The size is read again each time: __index__ of an item may run
        // Python code that changes the list.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i, ++count) {
            Stops::Tick();
            PyObject* item = PySequence_Fast_GET_ITEM(o, i);
            PyTypeObject* t = Py_TYPE(item);
            // Lists of small ints are the common case: those without a call.
            std::int32_t small = 0;
            if (t == &PyLong_Type && SmallInt(item, small)) {
                sink_.Integer(small, item);
                continue;
            }
            try {
                // Reading an int, float or str runs no Python code, so the
                // list's own reference is enough; anything else is held.
                if (t == &PyLong_Type || t == &PyUnicode_Type || t == &PyFloat_Type) {
                    Value(item, depth);
                } else {
                    py::object held = py::reinterpret_borrow<py::object>(item);
                    Value(held.ptr(), depth);
                }
            } catch (Misfit& m) {
                m.place.insert(0, "[" + std::to_string(i) + "]");
                throw;
            }
        }
        return count;
    }

    // A NumPy array of one dimension, as a list: numbers and booleans read
    // from its buffer, without a Python object per item; str and object
    // arrays through one tolist(). `count` (for a port's values) takes the
    // item count in place of a list of its own.
    void Array(PyObject* o, std::size_t depth, std::uint32_t* count)
    {
        Deeper(depth);
        // A subclass's items may not be its buffer's (a masked array's
        // masked ones): those go through its tolist().
        if (std::strcmp(Py_TYPE(o)->tp_name, "numpy.ndarray") != 0) return ArrayItems(o, depth, count);
        Py_buffer view;
        if (PyObject_GetBuffer(o, &view, PyBUF_FORMAT | PyBUF_STRIDES) != 0) {
            PyErr_Clear();
            return ArrayItems(o, depth, count);
        }
        struct Release {
            Py_buffer* view;
            ~Release() { PyBuffer_Release(view); }
        } release{&view};
        if (view.ndim != 1)
            throw Misfit{PyExc_TypeError, "arrays of " + std::to_string(view.ndim) + " dimensions do not convert (only 1)", ""};
        std::string_view format = view.format ? view.format : "B";
        if (!format.empty() && (format[0] == '@' || format[0] == '=' || format[0] == '<')) format.remove_prefix(1);
        const bool integer = (format == "i" && view.itemsize == 4) || ((format == "l" || format == "q") && view.itemsize == 8);
        const bool number = format == "d" && view.itemsize == 8;
        const bool boolean = format == "?" && view.itemsize == 1;
        if (!integer && !number && !boolean) return ArrayItems(o, depth, count);
        const auto n = static_cast<std::size_t>(view.shape[0]);
        if (n > UINT32_MAX) throw Misfit{PyExc_OverflowError, "array longer than 2^32 items", ""};
        const char* base = static_cast<const char*>(view.buf);
        const Py_ssize_t stride = view.strides[0];
        std::size_t at = 0;
        if (!count) at = sink_.Open(Tag::List, n, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            Stops::Tick();
            const char* p = base + static_cast<Py_ssize_t>(i) * stride;
            if (number) {
                double v;
                std::memcpy(&v, p, sizeof v);
                sink_.Double(v, nullptr);
            } else if (boolean) {
                sink_.Boolean(*p != 0);
            } else if (view.itemsize == 4) {
                std::int32_t v;
                std::memcpy(&v, p, sizeof v);
                sink_.Integer(v, nullptr);
            } else {
                std::int64_t v;
                std::memcpy(&v, p, sizeof v);
                if (v < INT32_MIN || v > INT32_MAX)
                    throw Misfit{PyExc_OverflowError, "integer " + std::to_string(v) + " is outside the signed 32-bit range",
                                 "[" + std::to_string(i) + "]"};
                sink_.Integer(static_cast<std::int32_t>(v), nullptr);
            }
        }
        if (count) *count = static_cast<std::uint32_t>(n);
        else sink_.Close(at, static_cast<std::uint32_t>(n));
    }

    static bool IsArray(PyTypeObject* t) noexcept
    {
        for (; t; t = t->tp_base)
            if (std::strcmp(t->tp_name, "numpy.ndarray") == 0) return true;
        return false;
    }

private:
    void ArrayItems(PyObject* o, std::size_t depth, std::uint32_t* count)
    {
        py::object ndim = py::reinterpret_steal<py::object>(PyObject_GetAttrString(o, "ndim"));
        if (!ndim) throw py::error_already_set();
        if (PyLong_AsLong(ndim.ptr()) != 1)
            throw Misfit{PyExc_TypeError, "arrays of " + std::string(py::str(ndim)) + " dimensions do not convert (only 1)", ""};
        py::object items = py::reinterpret_steal<py::object>(PyObject_CallMethod(o, "tolist", nullptr));
        if (!items) throw py::error_already_set();
        if (!PyList_Check(items.ptr())) throw Misfit{PyExc_TypeError, "an array's tolist() gave no list", ""};
        if (count) {
            *count = Items(items.ptr(), depth);
            return;
        }
        std::size_t at = sink_.Open(Tag::List, static_cast<std::size_t>(PyList_GET_SIZE(items.ptr())), nullptr);
        sink_.Close(at, Items(items.ptr(), depth));
    }

    // `origin`: the object itself, when it is one the result may hand back as is.
    void Integer(PyObject* o, PyObject* origin)
    {
        // An exact int of one digit (below 2^30 in size) is read in place:
        // most ints are, and the call below is a good part of their cost.
        if (Py_TYPE(o) == &PyLong_Type) {
            std::int32_t small = 0;
            if (SmallInt(o, small)) return sink_.Integer(small, origin);
        }
        int overflow = 0;
        long v = PyLong_AsLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw Misfit{PyExc_OverflowError,
                         (overflow ? std::string("integer") : "integer " + std::to_string(v)) +
                             " is outside the signed 32-bit range",
                         ""};
        sink_.Integer(static_cast<std::int32_t>(v), origin);
    }

    void String(PyObject* o, PyObject* origin)
    {
        Py_ssize_t size = 0;
        const char* text = Utf8(o, size);
        std::string bytes;
        if (!text) {
            bytes = SurrogateBytes(o, false);
            text = bytes.data();
            size = static_cast<Py_ssize_t>(bytes.size());
            origin = nullptr; // its bytes are not its text
        }
        if (static_cast<std::size_t>(size) > UINT32_MAX) throw Misfit{PyExc_OverflowError, "string longer than 4 GiB", ""};
        sink_.String({text, static_cast<std::size_t>(size)}, origin);
    }

    void Deeper(std::size_t depth)
    {
        if (depth > kMaxDepth)
            throw Misfit{PyExc_ValueError, "nesting deeper than " + std::to_string(kMaxDepth) + " levels", ""};
    }

    void List(PyObject* o, std::size_t depth)
    {
        Deeper(depth);
        std::size_t at = sink_.Open(Tag::List, static_cast<std::size_t>(PySequence_Fast_GET_SIZE(o)), o);
        sink_.Close(at, Items(o, depth));
    }

    void Map(PyObject* o, std::size_t depth)
    {
        Deeper(depth);
        std::size_t at = sink_.Open(Tag::Map, 0, nullptr);
        std::uint32_t count = 0;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        // PyDict_Next stays in bounds even if an item's __index__ changes the dict.
        while (PyDict_Next(o, &pos, &key, &value)) {
            Stops::Tick();
            // Reading an int, float or str runs no Python code, so the dict's
            // own references are enough; anything else may change the dict.
            PyTypeObject* t = Py_TYPE(value);
            const bool plain = Py_TYPE(key) == &PyUnicode_Type &&
                               (t == &PyLong_Type || t == &PyUnicode_Type || t == &PyFloat_Type);
            py::object heldKey, heldValue;
            if (!plain) {
                heldKey = py::reinterpret_borrow<py::object>(key);
                heldValue = py::reinterpret_borrow<py::object>(value);
            }
            if (!PyUnicode_Check(key))
                throw Misfit{PyExc_TypeError, std::string("keys must be str, not ") + Py_TYPE(key)->tp_name, ""};
            const std::string name = NameText(key);
            sink_.Key(name);
            try {
                Value(value, depth);
            } catch (Misfit& m) {
                m.place.insert(0, "." + name);
                throw;
            }
            ++count;
        }
        sink_.Close(at, count);
    }

    Sink& sink_;
    bool maps_;
};

[[noreturn]] void Raise(const Misfit& m, const std::string& where)
{
    std::string place = where + m.place;
    if (!place.empty() && place.front() == '.') place.erase(0, 1);
    PyErr_SetString(m.type, ((place.empty() ? "" : place + ": ") + m.what).c_str());
    throw py::error_already_set();
}

// One shared instance per kind, kept for the life of the process (Python
// objects must not be released after the interpreter has ended).
py::object NullOf(Kind kind)
{
    if (kind == Kind::Object) return py::none();
    static PyObject* nulls[6] = {};
    auto k = static_cast<std::size_t>(kind);
    if (k >= std::size(nulls)) throw std::logic_error("unexpected null kind");
    if (!nulls[k]) nulls[k] = py::cast(NullValue{kind}).release().ptr();
    return py::reinterpret_borrow<py::object>(nulls[k]);
}

py::str Text(std::string_view s)
{
    // surrogateescape: bytes that are not UTF-8 come back as they went in.
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

// One value as a source gives it.
struct Item {
    Tag tag;
    bool invalid = false;
    std::int32_t integer = 0;
    double number = 0;
    std::string_view text;
    Kind kind = Kind::Object;
    std::uint32_t count = 0;
    PyObject* same = nullptr; // the input object to hand back
};

// What a result's Python objects take, counted against what the memory
// limit left: lists may share items, so a result can be far larger than
// the evaluation (or the packed form) that made it.
class Meter {
public:
    Meter(std::size_t limit, std::size_t named, std::size_t used = 0) : limit_(limit), named_(named), used_(used) {}
    std::size_t Used() const noexcept { return used_; }
    void Charge(std::size_t bytes)
    {
        used_ += bytes;
        if (used_ > limit_)
            throw Korvel::Memory::OutOfMemory("out of memory: the result needs more than the limit of " +
                                              std::to_string((named_ + (1u << 20) - 1) >> 20) + " MiB");
    }

private:
    std::size_t limit_, named_, used_ = 0;
};

// About what one value takes as a Python object, besides a string's text.
constexpr std::size_t kObjectBytes = 48;

class PackedSource {
public:
    PackedSource(PackedReader& in, Meter& meter) : in_(in), meter_(meter) {}
    void Next(Item& item)
    {
        Stops::Tick();
        meter_.Charge(kObjectBytes);
        item.tag = in_.Next();
        item.invalid = item.tag == Tag::Invalid;
        if (item.invalid) item.tag = in_.Next();
        switch (item.tag) {
        case Tag::Integer: item.integer = in_.I32(); break;
        case Tag::Double: item.number = in_.F64(); break;
        case Tag::String:
            item.text = in_.Text();
            meter_.Charge(item.text.size());
            break;
        case Tag::Null: item.kind = static_cast<Kind>(in_.Byte()); break;
        case Tag::List: item.count = in_.U32(); break;
        default: break;
        }
    }

private:
    PackedReader& in_;
    Meter& meter_;
};

// Makes the Python form of proxies, counting what the objects will take
// against the limit and handing back input objects where they came
// through. Scalars, the most of them, are made straight away; lists
// iteratively (results may nest deeper than the C stack allows for
// recursion), each list made at its final size and filled in place.
class ProxyBuilder {
public:
    ProxyBuilder(Origins& origins, Meter& meter, Korvel::Runtime::Evaluation& evaluation)
        : origins_(origins), meter_(meter), evaluation_(evaluation)
    {
    }

    // A new reference to the Python form of `root`.
    PyObject* Make(const Korvel::Rule::ObjectProxy* root)
    {
        PyObject* done = Scalar(root);
        if (done) return done;
        py::object value = Open(root);
        if (!value) return Finish(root);
        stack_.clear();
        stack_.push_back({std::move(value), Items(root), 0, !root->IsMarkedValid()});
        for (;;) {
            Frame& top = stack_.back();
            if (top.next < top.items->size()) {
                const Korvel::Rule::ObjectProxy* v = (*top.items)[top.next];
                PyObject* made = Scalar(v);
                if (!made) {
                    py::object list = Open(v);
                    if (list) {
                        // Filled in place: its parent holds it from now on.
                        PyList_SET_ITEM(top.list.ptr(), static_cast<Py_ssize_t>(top.next++), nullptr);
                        stack_.push_back({std::move(list), Items(v), 0, !v->IsMarkedValid()});
                        continue;
                    }
                    made = Finish(v);
                }
                PyList_SET_ITEM(top.list.ptr(), static_cast<Py_ssize_t>(top.next++), made);
                continue;
            }
            // A finished list: into its parent's place, or the answer.
            py::object list = std::move(top.list);
            if (top.invalid) list = py::cast(InvalidValue{std::move(list)});
            stack_.pop_back();
            if (stack_.empty()) return list.release().ptr();
            Frame& parent = stack_.back();
            PyList_SET_ITEM(parent.list.ptr(), static_cast<Py_ssize_t>(parent.next - 1), list.release().ptr());
        }
    }

private:
    struct Frame {
        py::object list;
        const Korvel::Rule::ProxyList* items;
        std::size_t next;
        bool invalid;
    };
    static const Korvel::Rule::ProxyList* Items(const Korvel::Rule::ObjectProxy* v)
    {
        return &static_cast<const Korvel::Rule::CompositeObjectProxy*>(v)->Items();
    }
    void Count()
    {
        meter_.Charge(kObjectBytes);
        if ((++made_ & 0xfff) == 0) {
            evaluation_.CheckInterrupted();
            Stops::Check(); // signals
        }
    }
    // A valid integer, double or string (a new reference), or null for
    // any other value (counted then by Open or Finish).
    PyObject* Scalar(const Korvel::Rule::ObjectProxy* v)
    {
        if (!v || v->isNull || !v->IsMarkedValid()) return nullptr;
        const Kind kind = v->GetKind();
        if (kind != Kind::Integer && kind != Kind::Double && kind != Kind::String) return nullptr;
        Count();
        if (PyObject* same = origins_.Find(v)) {
            Py_INCREF(same);
            return same;
        }
        PyObject* made;
        if (kind == Kind::Integer) {
            made = PyLong_FromLong(v->ReadInteger());
        } else if (kind == Kind::Double) {
            made = PyFloat_FromDouble(v->ReadNumber());
        } else {
            const std::string_view text = static_cast<const Korvel::Rule::StringObjectProxy*>(v)->GetText();
            meter_.Charge(text.size());
            return Text(text).release().ptr();
        }
        if (!made) throw py::error_already_set();
        return made;
    }
    // A new list for a non-empty list proxy (counted), or none.
    py::object Open(const Korvel::Rule::ObjectProxy* v)
    {
        if (!v || v->isNull || v->GetKind() != Kind::List || Items(v)->empty()) return py::object();
        Count();
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(Items(v)->size()));
        if (!list) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(list);
    }
    // Any other value, counted: nulls, booleans, an empty list, plain
    // objects, and values marked not valid.
    PyObject* Finish(const Korvel::Rule::ObjectProxy* v)
    {
        Count();
        if (!v || v->isNull) return NullOf(v ? v->GetKind() : Kind::Object).release().ptr();
        py::object done;
        switch (v->GetKind()) {
        case Kind::Integer: done = py::reinterpret_steal<py::object>(PyLong_FromLong(v->ReadInteger())); break;
        case Kind::Double: done = py::reinterpret_steal<py::object>(PyFloat_FromDouble(v->ReadNumber())); break;
        case Kind::Boolean: done = py::bool_(v->ReadBoolean()); break;
        case Kind::String: {
            const std::string_view text = static_cast<const Korvel::Rule::StringObjectProxy*>(v)->GetText();
            meter_.Charge(text.size());
            done = Text(text);
            break;
        }
        case Kind::List: done = py::list(); break; // empty: others are opened
        case Kind::Object: done = py::none(); break; // a plain host object has no Python form
        }
        if (!done) throw py::error_already_set();
        if (!v->IsMarkedValid()) done = py::cast(InvalidValue{std::move(done)});
        return done.release().ptr();
    }
    Origins& origins_;
    Meter& meter_;
    std::size_t made_ = 0;
    Korvel::Runtime::Evaluation& evaluation_;
    std::vector<Frame> stack_;
};

// One value, iteratively: results may nest deeper than the C stack allows
// for recursion.
template <class Source> py::object BuildValue(Source& source)
{
    struct Frame {
        py::list list;
        std::uint32_t next, count;
        bool invalid;
    };
    std::vector<Frame> stack;
    Item item;
    for (;;) {
        source.Next(item);
        py::object done;
        if (item.same) {
            done = py::reinterpret_borrow<py::object>(item.same);
        } else {
            switch (item.tag) {
            case Tag::Integer: done = py::reinterpret_steal<py::object>(PyLong_FromLong(item.integer)); break;
            case Tag::Double: done = py::reinterpret_steal<py::object>(PyFloat_FromDouble(item.number)); break;
            case Tag::True: done = py::bool_(true); break;
            case Tag::False: done = py::bool_(false); break;
            case Tag::String: done = Text(item.text); break;
            case Tag::Null: done = NullOf(item.kind); break;
            case Tag::Object: done = py::none(); break; // a plain host object has no Python form
            case Tag::List: {
                py::list list(item.count);
                if (item.count > 0) {
                    stack.push_back({std::move(list), 0, item.count, item.invalid});
                    continue;
                }
                done = std::move(list);
                break;
            }
            default: throw std::logic_error("unexpected packed tag");
            }
            if (!done) throw py::error_already_set();
        }
        if (item.invalid) done = py::cast(InvalidValue{std::move(done)});
        // Place the finished value, closing every list it completes.
        for (;;) {
            if (stack.empty()) return done;
            Frame& top = stack.back();
            PyList_SET_ITEM(top.list.ptr(), top.next++, done.release().ptr());
            if (top.next < top.count) break;
            done = std::move(top.list);
            if (top.invalid) done = py::cast(InvalidValue{std::move(done)});
            stack.pop_back();
        }
    }
}

PyTypeObject* resultType = nullptr;
PyTypeObject* messageType = nullptr;
// Their field counts (every field is visible): PyStructSequence_New looks
// them up in the type's dict on every call, a batch makes results by the
// hundred thousand.
Py_ssize_t resultFieldCount = 0;
Py_ssize_t messageFieldCount = 0;

// What PyStructSequence_New makes, but with the field count known: an
// untracked tuple of the type with every item null.
PyObject* NewStruct(PyTypeObject* type, Py_ssize_t fields)
{
    PyTupleObject* made = PyObject_GC_NewVar(PyTupleObject, type, fields);
    if (!made) throw py::error_already_set();
    for (Py_ssize_t i = 0; i < fields; ++i) made->ob_item[i] = nullptr;
    return reinterpret_cast<PyObject*>(made);
}

// Ends a result or message as the struct sequence's own deallocator does,
// without looking the field count up in the type's dict for each one.
void StructDealloc(PyObject* o)
{
    PyTypeObject* type = Py_TYPE(o);
    PyObject_GC_UnTrack(o);
    const Py_ssize_t fields = type == resultType ? resultFieldCount : messageFieldCount;
    PyTupleObject* tuple = reinterpret_cast<PyTupleObject*>(o);
    for (Py_ssize_t i = 0; i < fields; ++i) Py_XDECREF(tuple->ob_item[i]);
    PyObject_GC_Del(o);
    Py_DECREF(type); // a heap type, held by each of its objects
}

// The type's field count, checked to have no hidden fields (which the fast
// path above would show).
Py_ssize_t FieldCount(PyTypeObject* type)
{
    py::handle t(reinterpret_cast<PyObject*>(type));
    Py_ssize_t all = t.attr("n_fields").cast<Py_ssize_t>();
    if (all != t.attr("n_sequence_fields").cast<Py_ssize_t>() || t.attr("n_unnamed_fields").cast<Py_ssize_t>() != 0)
        throw std::logic_error("a result type with hidden fields");
    return all;
}

// A result in the making.
// Messages and upstream errors are tuples, most of them the one empty tuple:
// a batch makes results by the hundred thousand.
struct Building {
    py::dict outputs;
    std::vector<py::object> messages;
    py::object Done(py::object upstream = py::tuple())
    {
        PyObject* r = NewStruct(resultType, resultFieldCount);
        py::object result = py::reinterpret_steal<py::object>(r);
        py::tuple all(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) all[i] = std::move(messages[i]);
        PyStructSequence_SET_ITEM(r, 0, outputs.release().ptr());
        PyStructSequence_SET_ITEM(r, 1, all.release().ptr());
        PyStructSequence_SET_ITEM(r, 2, upstream.release().ptr());
        return result;
    }
};

// Port names recur in every result of a batch: made once each (up to a
// bound, as documents may name any number of added ports).
py::str PortName(std::string_view name)
{
    static auto* const known = new std::vector<std::pair<std::string, PyObject*>>();
    for (const auto& [text, object] : *known)
        if (text == name) return py::reinterpret_borrow<py::str>(object);
    py::str made = Text(name);
    if (known->size() < 256) known->push_back({std::string(name), py::object(made).release().ptr()});
    return made;
}

// Appends `values` to the output `port` of a result (a port added twice keeps
// both lists' values, in order).
void AddOutput(Building& result, py::str port, py::object values)
{
    if (PyDict_GET_SIZE(result.outputs.ptr()) > 0) {
        if (PyObject* earlier = PyDict_GetItemWithError(result.outputs.ptr(), port.ptr())) {
            // A port added twice keeps one list of both's values (an array
            // among them comes as a list then).
            if (!PyList_Check(values.ptr())) values = values.attr("tolist")();
            if (PyList_Check(earlier)) {
                py::handle(earlier).attr("extend")(values);
                return;
            }
            py::object joined = py::handle(earlier).attr("tolist")();
            joined.attr("extend")(values);
            if (PyDict_SetItem(result.outputs.ptr(), port.ptr(), joined.ptr()) != 0) throw py::error_already_set();
            return;
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyDict_SetItem(result.outputs.ptr(), port.ptr(), values.ptr()) != 0) throw py::error_already_set();
}

void AddMessage(Building& result, bool isError, const std::string_view* port, std::string_view text)
{
    static PyObject* const error = PyUnicode_InternFromString("error");
    static PyObject* const warning = PyUnicode_InternFromString("warning");
    PyObject* m = NewStruct(messageType, messageFieldCount);
    py::object message = py::reinterpret_steal<py::object>(m);
    PyStructSequence_SET_ITEM(m, 0, py::reinterpret_borrow<py::object>(isError ? error : warning).release().ptr());
    PyStructSequence_SET_ITEM(m, 1, (port ? py::object(Text(*port)) : py::object(py::none())).release().ptr());
    PyStructSequence_SET_ITEM(m, 2, Text(text).release().ptr());
    result.messages.push_back(std::move(message));
}

} // namespace

void MakeResultTypes(py::module_& m)
{
    static PyStructSequence_Field resultFields[] = {
        {"outputs", "A dict from output port to its list of values, in the order the node added them."},
        {"messages", "The messages the node reported, in order."},
        {"upstream_errors", "In a graph, the ids of the nodes that reported an error and feed this one, directly or "
                            "not, in the order they ran."},
        {nullptr, nullptr}};
    static PyStructSequence_Desc resultDesc = {"ordwyn.Result", "What one node gave: outputs, messages, upstream errors.",
                                               resultFields, 3};
    static PyStructSequence_Field messageFields[] = {
        {"severity", "'error' or 'warning'."},
        {"port", "The input port the message is about; None for a message on the node."},
        {"text", "The message text."},
        {nullptr, nullptr}};
    static PyStructSequence_Desc messageDesc = {"ordwyn.Message", "A message a node reported.", messageFields, 3};
    resultType = PyStructSequence_NewType(&resultDesc);
    if (!resultType) throw py::error_already_set();
    messageType = PyStructSequence_NewType(&messageDesc);
    if (!messageType) throw py::error_already_set();
    resultFieldCount = FieldCount(resultType);
    messageFieldCount = FieldCount(messageType);
    // Neither type takes subclasses, so the deallocator is theirs alone.
    for (PyTypeObject* type : {resultType, messageType}) {
        if (type->tp_flags & Py_TPFLAGS_BASETYPE || !(type->tp_flags & Py_TPFLAGS_HEAPTYPE))
            throw std::logic_error("result types that take subclasses");
        type->tp_dealloc = StructDealloc;
    }
    m.attr("Result") = py::handle(reinterpret_cast<PyObject*>(resultType));
    m.attr("Message") = py::handle(reinterpret_cast<PyObject*>(messageType));
}

PyTypeObject* ResultType() noexcept { return resultType; }
PyTypeObject* MessageType() noexcept { return messageType; }

void SetValueTypes(PyTypeObject* null, PyTypeObject* invalid)
{
    nullType = null;
    invalidType = invalid;
}

const char* KindName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::Integer: return "Integer";
    case Kind::Double: return "Double";
    case Kind::Boolean: return "Boolean";
    case Kind::String: return "String";
    case Kind::List: return "List";
    case Kind::Object: break;
    }
    return "Object";
}

Kind KindNamed(const std::string& name)
{
    for (Kind k : {Kind::Object, Kind::Integer, Kind::Double, Kind::Boolean, Kind::String, Kind::List})
        if (name == KindName(k)) return k;
    throw py::value_error("unknown null type '" + name + "' (use Integer, Double, Boolean, String, List or Object)");
}

namespace {

// Each entry of the dict `ports` as (name, held value), in order.
template <class Body> void ForEachPort(PyObject* ports, Body&& body)
{
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(ports, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) throw py::type_error("port names must be str");
        // Keep the value alive: conversion may run Python code.
        py::object held = py::reinterpret_borrow<py::object>(value);
        body(NameText(key), held.ptr());
    }
}

// A list or tuple gives the port's values, anything else one value.
template <class Sink> std::uint32_t PortValues(Walker<Sink>& walker, Sink&, PyObject* value)
{
    if (PyList_Check(value) || PyTuple_Check(value)) return walker.Items(value, 0);
    if (Walker<Sink>::IsArray(Py_TYPE(value))) {
        std::uint32_t count = 0;
        walker.Array(value, 0, &count);
        return count;
    }
    walker.Value(value, 0);
    return 1;
}

} // namespace

void PackPorts(std::string& out, PyObject* ports, const Where& where)
{
    PackSink sink(out);
    sink.U32(static_cast<std::uint32_t>(PyDict_Size(ports)));
    Walker<PackSink> walker(sink, false);
    ForEachPort(ports, [&](const std::string& port, PyObject* value) {
        sink.Text(port);
        std::size_t at = sink.U32(0);
        try {
            sink.Close(at, PortValues(walker, sink, value));
        } catch (const Misfit& m) {
            Raise(m, where.Text() + port);
        }
    });
    sink.Finish();
}

std::vector<Korvel::Runtime::Port> ToPorts(Korvel::Runtime::Evaluation& evaluation, PyObject* ports, Origins& origins)
{
    std::vector<Korvel::Runtime::Port> result;
    ProxySink sink(evaluation, origins);
    Walker<ProxySink> walker(sink, false);
    ForEachPort(ports, [&](const std::string& port, PyObject* value) {
        const bool sequence = PyList_Check(value) || PyTuple_Check(value);
        const bool array = !sequence && Walker<ProxySink>::IsArray(Py_TYPE(value));
        sink.Begin(sequence ? static_cast<std::size_t>(PySequence_Fast_GET_SIZE(value)) : array ? 0 : 1,
                   sequence ? value : nullptr);
        try {
            PortValues(walker, sink, value);
        } catch (const Misfit& m) {
            Raise(m, port);
        }
        result.push_back({Korvel::UString(port), sink.End()});
    });
    return result;
}

void PackDocument(std::string& out, PyObject* document, const Where& where)
{
    // One allocation for a small document, all of it the sink's to write
    // into rather than grown step by step. Only that much: the buffer is
    // reused, and the room a large document left behind would be filled with
    // zeros again for every document after it.
    const std::size_t start = out.size();
    out.resize(start + 256);
    PackSink sink(out, start);
    Walker<PackSink> walker(sink, true);
    try {
        walker.Value(document, 0);
    } catch (const Misfit& m) {
        Raise(m, where.Text());
    }
    sink.Finish();
}

py::str PyText(std::string_view text) { return Text(text); }

Stops::Stops(double seconds) : outer_(current_)
{
    // The clock is read only for a deadline: a small run takes a microsecond.
    if (seconds > 0) {
        start_ = std::chrono::steady_clock::now();
        deadline_ = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    } else {
        deadline_ = std::chrono::steady_clock::time_point::max();
    }
    current_ = this;
}

void Stops::Check()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (current_ && std::chrono::steady_clock::now() >= current_->deadline_) {
        PyErr_SetString(PyExc_TimeoutError, "time limit exceeded");
        throw py::error_already_set();
    }
}

double Stops::Spent() const noexcept
{
    if (deadline_ == std::chrono::steady_clock::time_point::max()) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Origins::SortRuns()
{
    const auto byAddress = [](const Run& a, const Run& b) { return a.base < b.base; };
    if (!std::is_sorted(runs_.begin(), runs_.end(), byAddress)) std::sort(runs_.begin(), runs_.end(), byAddress);
    sorted_ = 1;
    for (std::size_t r = 1; r < runs_.size(); ++r)
        if (runs_[r - 1].base + runs_[r - 1].stride * (runs_[r - 1].count - 1) >= runs_[r].base) sorted_ = 0;
}

void Origins::MakeIndex()
{
    std::size_t kept = 0;
    for (const Run& run : runs_) kept += run.count;
    indexBits_ = 1;
    while ((std::size_t{1} << indexBits_) < 2 * kept) ++indexBits_;
    index_.assign(std::size_t{1} << indexBits_, {0, 0, 0});
    for (const Run& run : runs_) {
        for (std::size_t i = 0; i < run.count; ++i) {
            const std::uintptr_t at = run.base + i * run.stride;
            std::size_t h = Hash(at);
            while (index_[h].at && index_[h].at != at) h = (h + 1) & (index_.size() - 1);
            if (!index_[h].at)
                index_[h] = {at, run.holder, run.place == kSelf ? kSelf : static_cast<std::uint32_t>(run.place + i)};
        }
    }
}

PyObject* Origins::InIndex(std::uintptr_t at)
{
    if (index_.empty()) MakeIndex();
    for (std::size_t h = Hash(at);; h = (h + 1) & (index_.size() - 1)) {
        const Entry& e = index_[h];
        if (e.at == at) return Current(reinterpret_cast<const Korvel::Rule::ObjectProxy*>(at), e.holder, e.place);
        if (!e.at) return nullptr;
    }
}

Origins::~Origins()
{
    for (PyObject* object : held_) Py_DECREF(object);
}

PyObject* Origins::Current(const Korvel::Rule::ObjectProxy* proxy, std::uint32_t holder, std::uint32_t place) const noexcept
{
    PyObject* held = held_[holder];
    if (place == kSelf) return held;
    if (static_cast<Py_ssize_t>(place) >= PySequence_Fast_GET_SIZE(held)) return nullptr;
    PyObject* o = PySequence_Fast_GET_ITEM(held, place);
    // The place holds a live object (the list holds it); it stands for the
    // proxy if it is still of the same exact type and value.
    switch (proxy->GetKind()) {
    case Kind::Integer: {
        std::int32_t v = 0;
        return Py_TYPE(o) == &PyLong_Type && SmallOrAny(o, v) && v == proxy->ReadInteger() ? o : nullptr;
    }
    case Kind::Double: {
        if (Py_TYPE(o) != &PyFloat_Type) return nullptr;
        const double a = PyFloat_AS_DOUBLE(o), b = proxy->ReadNumber();
        return std::memcmp(&a, &b, sizeof a) == 0 ? o : nullptr;
    }
    case Kind::String: {
        if (Py_TYPE(o) != &PyUnicode_Type) return nullptr;
        Py_ssize_t size = 0;
        const char* text = Utf8(o, size);
        if (!text) {
            PyErr_Clear();
            return nullptr;
        }
        return std::string_view(text, static_cast<std::size_t>(size)) ==
                       static_cast<const Korvel::Rule::StringObjectProxy*>(proxy)->GetText()
                   ? o
                   : nullptr;
    }
    default: return nullptr;
    }
}

namespace {
// One packed value as a new reference: scalars, the most of them, straight
// from the bytes; lists and values marked not valid through BuildValue.
PyObject* PackedValue(PackedReader& in, PackedSource& source, Meter& meter)
{
    PyObject* made = nullptr;
    switch (in.Peek()) {
    case Tag::Integer:
        in.Next();
        made = PyLong_FromLong(in.I32());
        break;
    case Tag::Double:
        in.Next();
        made = PyFloat_FromDouble(in.F64());
        break;
    case Tag::True: in.Next(); Py_RETURN_TRUE;
    case Tag::False: in.Next(); Py_RETURN_FALSE;
    case Tag::String: {
        in.Next();
        const std::string_view text = in.Text();
        meter.Charge(text.size());
        return Text(text).release().ptr();
    }
    default: return BuildValue(source).release().ptr();
    }
    if (!made) throw py::error_already_set();
    return made;
}

// A new NumPy array of `count` items of one kind ('i' int32, 'd' float64,
// 'b' bool), charged to `meter`, whose bytes `fill(out)` writes.
template <class Fill> py::object FilledArray(PyObject* numpy, char kind, std::size_t count, Meter& meter, Fill&& fill)
{
    const char* type = kind == 'i' ? "int32" : kind == 'd' ? "float64" : "bool";
    const std::size_t size = kind == 'i' ? 4 : kind == 'd' ? 8 : 1;
    meter.Charge(count * size + 112); // the items and the array object
    py::object array = py::reinterpret_steal<py::object>(
        PyObject_CallMethod(numpy, "empty", "ns", static_cast<Py_ssize_t>(count), type));
    if (!array) throw py::error_already_set();
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    struct Release {
        Py_buffer* view;
        ~Release() { PyBuffer_Release(view); }
    } release{&view};
    if (static_cast<std::size_t>(view.len) != count * size) throw std::logic_error("an array of another size");
    fill(static_cast<char*>(view.buf));
    return array;
}

// The `count` packed values next in `in` as a NumPy array, read past, when
// they are all integers, all doubles or all booleans; none otherwise
// (`in` left as it was).
py::object PackedArray(PyObject* numpy, PackedReader& in, std::uint32_t count, Meter& meter)
{
    if (count == 0) return py::object();
    const Tag first = in.Peek();
    const bool boolean = first == Tag::True || first == Tag::False;
    if (first != Tag::Integer && first != Tag::Double && !boolean) return py::object();
    PackedReader probe = in;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Tag tag = probe.Next();
        if (boolean ? tag != Tag::True && tag != Tag::False : tag != first) return py::object();
        if (tag == Tag::Integer) probe.I32();
        else if (tag == Tag::Double) probe.F64();
    }
    const char kind = first == Tag::Integer ? 'i' : first == Tag::Double ? 'd' : 'b';
    return FilledArray(numpy, kind, count, meter, [&](char* out) {
        for (std::uint32_t i = 0; i < count; ++i) {
            Stops::Tick();
            const Tag tag = in.Next();
            if (tag == Tag::Integer) {
                const std::int32_t x = in.I32();
                std::memcpy(out + 4 * std::size_t{i}, &x, 4);
            } else if (tag == Tag::Double) {
                const double x = in.F64();
                std::memcpy(out + 8 * std::size_t{i}, &x, 8);
            } else {
                out[i] = tag == Tag::True ? 1 : 0;
            }
        }
    });
}

py::object BuildOne(PackedReader& in, bool perNode, Meter& meter, PyObject* numpy)
{
    Building result;
    PackedSource source(in, meter);
    for (std::uint32_t n = in.U32(); n > 0; --n) {
        py::str port = PortName(in.Text());
        std::uint32_t count = in.U32();
        if (numpy) {
            if (py::object array = PackedArray(numpy, in, count, meter)) {
                AddOutput(result, std::move(port), std::move(array));
                continue;
            }
        }
        py::list values(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Scalars skip the source: counted here.
            const Tag tag = in.Peek();
            if (tag == Tag::Integer || tag == Tag::Double || tag == Tag::True || tag == Tag::False || tag == Tag::String) {
                Stops::Tick();
                meter.Charge(kObjectBytes);
            }
            PyList_SET_ITEM(values.ptr(), i, PackedValue(in, source, meter));
        }
        AddOutput(result, std::move(port), std::move(values));
    }
    for (std::uint32_t n = in.U32(); n > 0; --n) {
        bool isError = in.Byte() != 0;
        bool hasPort = in.Byte() != 0;
        std::string_view port = in.Text();
        AddMessage(result, isError, hasPort ? &port : nullptr, in.Text());
    }
    if (!perNode) return result.Done();
    std::uint32_t k = in.U32();
    if (k == 0) return result.Done();
    py::tuple upstream(k);
    for (std::uint32_t i = 0; i < k; ++i) upstream[i] = Text(in.Text());
    return result.Done(std::move(upstream));
}
} // namespace

namespace {
// The values as a NumPy array when they are all integers, all doubles or
// all booleans, valid and not null; none otherwise.
py::object NumericArray(PyObject* numpy, const Korvel::Runtime::Values& values, Meter& meter,
                        Korvel::Runtime::Evaluation& evaluation)
{
    if (values.empty()) return py::object();
    const Kind kind = values.front() ? values.front()->GetKind() : Kind::Object;
    if (kind != Kind::Integer && kind != Kind::Double && kind != Kind::Boolean) return py::object();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto* v = values[i];
        if (!v || v->isNull || !v->IsMarkedValid() || v->GetKind() != kind) return py::object();
        if ((i & 0xffff) == 0xffff) evaluation.CheckInterrupted();
    }
    const char letter = kind == Kind::Integer ? 'i' : kind == Kind::Double ? 'd' : 'b';
    return FilledArray(numpy, letter, values.size(), meter, [&](char* out) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            Stops::Tick();
            const auto* v = values[i];
            if (kind == Kind::Integer) {
                const std::int32_t x = v->ReadInteger();
                std::memcpy(out + 4 * i, &x, 4);
            } else if (kind == Kind::Double) {
                const double x = v->ReadNumber();
                std::memcpy(out + 8 * i, &x, 8);
            } else {
                out[i] = v->ReadBoolean() ? 1 : 0;
            }
        }
    });
}
} // namespace

py::object BuildResult(PackedReader& in, std::size_t limit, std::size_t named, PyObject* numpy)
{
    Meter meter(limit, named);
    return BuildOne(in, false, meter, numpy);
}

py::object BuildResult(const Korvel::Runtime::Outcome& outcome, Origins& origins, std::size_t limit, std::size_t named,
                       Korvel::Runtime::Evaluation& evaluation, const std::vector<std::string>& upstream,
                       std::size_t* used, PyObject* numpy)
{
    Building result;
    Meter meter(limit, named, used ? *used : 0);
    struct Tally {
        Meter& meter;
        std::size_t* used;
        ~Tally()
        {
            if (used) *used = meter.Used();
        }
    } tally{meter, used};
    ProxyBuilder builder(origins, meter, evaluation);
    for (const auto& port : outcome.outputs) {
        if (numpy) {
            // A port added twice keeps a list, as its values are joined.
            bool once = true;
            for (const auto& other : outcome.outputs)
                once = once && (&other == &port || other.name.str() != port.name.str());
            if (once) {
                if (py::object array = NumericArray(numpy, port.values, meter, evaluation)) {
                    AddOutput(result, PortName(port.name.str()), std::move(array));
                    continue;
                }
            }
        }
        py::list values(port.values.size());
        for (std::size_t i = 0; i < port.values.size(); ++i)
            PyList_SET_ITEM(values.ptr(), static_cast<Py_ssize_t>(i), builder.Make(port.values[i]));
        AddOutput(result, PortName(port.name.str()), std::move(values));
    }
    for (const auto& m : outcome.messages) {
        std::string_view port = m.port ? std::string_view(m.port->str()) : std::string_view();
        AddMessage(result, m.severity == Korvel::Runtime::Message::Severity::Error, m.port ? &port : nullptr,
                   m.text.str());
    }
    if (upstream.empty()) return result.Done();
    py::tuple ids(upstream.size());
    for (std::size_t i = 0; i < upstream.size(); ++i) ids[i] = Text(upstream[i]);
    return result.Done(std::move(ids));
}

py::dict BuildResults(PackedReader& in, std::size_t limit, std::size_t named, PyObject* numpy)
{
    // One meter for them all: they make one answer.
    Meter meter(limit, named);
    py::dict results;
    for (std::uint32_t n = in.U32(); n > 0; --n) {
        py::str id = Text(in.Text());
        results[id] = BuildOne(in, true, meter, numpy);
    }
    return results;
}

} // namespace ordwyn::python
