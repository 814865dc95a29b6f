#include "Convert.h"

#include "Korvel/Documents/Document.h"

#include <climits>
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

class Packer {
public:
    Packer(std::string& out, bool maps) : out_(out), maps_(maps) {}

    void Value(PyObject* o, std::size_t depth)
    {
        PyTypeObject* t = Py_TYPE(o);
        // The common exact types first, then the rest in an order where
        // bool comes before int (it derives from it).
        if (t == &PyLong_Type) return Integer(o);
        if (t == &PyUnicode_Type) return String(o);
        if (t == &PyFloat_Type) return Double(PyFloat_AS_DOUBLE(o));
        if (o == Py_True || o == Py_False) return out_.Put(o == Py_True ? Tag::True : Tag::False);
        if (o == Py_None) {
            out_.Put(Tag::Null);
            return out_.Byte(static_cast<std::uint8_t>(Kind::Object));
        }
        if (PyList_Check(o) || PyTuple_Check(o)) return List(o, depth + 1);
        if (t == nullType) {
            out_.Put(Tag::Null);
            return out_.Byte(static_cast<std::uint8_t>(py::handle(o).cast<const NullValue&>().kind));
        }
        if (t == invalidType) {
            out_.Put(Tag::Invalid);
            py::object inner = py::handle(o).cast<const InvalidValue&>().value;
            return Value(inner.ptr(), depth);
        }
        if (maps_ && PyDict_Check(o)) return Map(o, depth + 1);
        if (PyLong_Check(o)) return Integer(o);
        if (PyFloat_Check(o)) return Double(PyFloat_AsDouble(o));
        if (PyUnicode_Check(o)) return String(o);
        if (PyIndex_Check(o)) {
            py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o));
            if (!index) throw py::error_already_set();
            return Integer(index.ptr());
        }
        throw Misfit{PyExc_TypeError,
                     std::string("cannot convert ") + t->tp_name +
                         " (values are int, float, bool, str, None, list, ordwyn.Null and ordwyn.Invalid)",
                     ""};
    }

    // The items of a list or tuple, each a value.
    void Items(PyObject* o, std::size_t depth)
    {
        // The count goes in afterwards: __index__ of an item may run Python
        // code that changes the list.
        std::size_t at = out_.Size();
        out_.U32(0);
        // Room for the usual item (a tag and a number) up front: growing by
        // doubling would copy a large list's packing several times.
        out_.Buffer().reserve(out_.Size() + 9 * static_cast<std::size_t>(PySequence_Fast_GET_SIZE(o)));
        std::uint32_t count = 0;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i, ++count) {
            py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(o, i));
            try {
                Value(item.ptr(), depth);
            } catch (Misfit& m) {
                m.place.insert(0, "[" + std::to_string(i) + "]");
                throw;
            }
        }
        std::memcpy(out_.Buffer().data() + at, &count, sizeof count);
    }

private:
    void Integer(PyObject* o)
    {
        int overflow = 0;
        long v = PyLong_AsLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw Misfit{PyExc_OverflowError,
                         (overflow ? std::string("integer") : "integer " + std::to_string(v)) +
                             " is outside the signed 32-bit range",
                         ""};
        out_.Put(Tag::Integer);
        out_.I32(static_cast<std::int32_t>(v));
    }

    void Double(double v)
    {
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        out_.Put(Tag::Double);
        out_.F64(v);
    }

    void String(PyObject* o)
    {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(o, &size);
        if (!text) throw py::error_already_set();
        if (static_cast<std::size_t>(size) > UINT32_MAX) throw Misfit{PyExc_OverflowError, "string longer than 4 GiB", ""};
        out_.Put(Tag::String);
        out_.Text({text, static_cast<std::size_t>(size)});
    }

    void Deeper(std::size_t depth)
    {
        if (depth > kMaxDepth)
            throw Misfit{PyExc_ValueError, "nesting deeper than " + std::to_string(kMaxDepth) + " levels", ""};
    }

    void List(PyObject* o, std::size_t depth)
    {
        Deeper(depth);
        out_.Put(Tag::List);
        // A tuple or list: PySequence_Fast_* read both in place.
        Items(o, depth);
    }

    void Map(PyObject* o, std::size_t depth)
    {
        Deeper(depth);
        out_.Put(Tag::Map);
        std::size_t at = out_.Size();
        out_.U32(0);
        std::uint32_t count = 0;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        // PyDict_Next stays in bounds even if an item's __index__ changes the dict.
        while (PyDict_Next(o, &pos, &key, &value)) {
            py::object heldKey = py::reinterpret_borrow<py::object>(key), heldValue = py::reinterpret_borrow<py::object>(value);
            if (!PyUnicode_Check(key))
                throw Misfit{PyExc_TypeError, std::string("keys must be str, not ") + Py_TYPE(key)->tp_name, ""};
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(key, &size);
            if (!text) throw py::error_already_set();
            out_.Text({text, static_cast<std::size_t>(size)});
            try {
                Value(value, depth);
            } catch (Misfit& m) {
                m.place.insert(0, "." + std::string(text, static_cast<std::size_t>(size)));
                throw;
            }
            ++count;
        }
        std::memcpy(out_.Buffer().data() + at, &count, sizeof count);
    }

private:
    PackedWriter out_;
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

// One value, iteratively: results may nest deeper than the C stack allows
// for recursion.
py::object BuildValue(PackedReader& in)
{
    struct Frame {
        py::list list;
        std::uint32_t next, count;
        bool invalid;
    };
    std::vector<Frame> stack;
    for (;;) {
        Tag tag = in.Next();
        bool invalid = false;
        if (tag == Tag::Invalid) {
            invalid = true;
            tag = in.Next();
        }
        py::object done;
        switch (tag) {
        case Tag::Integer: done = py::reinterpret_steal<py::object>(PyLong_FromLong(in.I32())); break;
        case Tag::Double: done = py::reinterpret_steal<py::object>(PyFloat_FromDouble(in.F64())); break;
        case Tag::True: done = py::bool_(true); break;
        case Tag::False: done = py::bool_(false); break;
        case Tag::String: done = Text(in.Text()); break;
        case Tag::Null: done = NullOf(static_cast<Kind>(in.Byte())); break;
        case Tag::Object: done = py::none(); break; // a plain host object has no Python form
        case Tag::List: {
            std::uint32_t count = in.U32();
            py::list list(count);
            if (count > 0) {
                stack.push_back({std::move(list), 0, count, invalid});
                continue;
            }
            done = std::move(list);
            break;
        }
        default: throw std::logic_error("unexpected packed tag");
        }
        if (!done) throw py::error_already_set();
        if (invalid) done = py::cast(InvalidValue{std::move(done)});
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

} // namespace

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

void PackPorts(std::string& out, PyObject* ports, const std::string& where)
{
    PackedWriter writer(out);
    writer.U32(static_cast<std::uint32_t>(PyDict_Size(ports)));
    Packer packer(out, false);
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(ports, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) throw py::type_error("port names must be str");
        Py_ssize_t size = 0;
        const char* name = PyUnicode_AsUTF8AndSize(key, &size);
        if (!name) throw py::error_already_set();
        std::string port(name, static_cast<std::size_t>(size));
        writer.Text(port);
        // Keep the value alive: conversion may run Python code.
        py::object held = py::reinterpret_borrow<py::object>(value);
        try {
            if (PyList_Check(value) || PyTuple_Check(value)) {
                packer.Items(value, 0);
            } else {
                writer.U32(1);
                packer.Value(value, 0);
            }
        } catch (const Misfit& m) {
            Raise(m, where + port);
        }
    }
}

void PackDocument(std::string& out, PyObject* document, const std::string& where)
{
    Packer packer(out, true);
    try {
        packer.Value(document, 0);
    } catch (const Misfit& m) {
        Raise(m, where);
    }
}

py::object BuildResult(PackedReader& in)
{
    ResultValue result;
    for (std::uint32_t n = in.U32(); n > 0; --n) {
        py::str port = Text(in.Text());
        std::uint32_t count = in.U32();
        py::list values(count);
        for (std::uint32_t i = 0; i < count; ++i) PyList_SET_ITEM(values.ptr(), i, BuildValue(in).release().ptr());
        // A port added twice keeps both lists' values, in order.
        if (PyObject* earlier = PyDict_GetItemWithError(result.outputs.ptr(), port.ptr())) {
            py::handle(earlier).attr("extend")(values);
        } else {
            if (PyErr_Occurred()) throw py::error_already_set();
            result.outputs[port] = std::move(values);
        }
    }
    static PyObject* const error = PyUnicode_InternFromString("error");
    static PyObject* const warning = PyUnicode_InternFromString("warning");
    for (std::uint32_t n = in.U32(); n > 0; --n) {
        bool isError = in.Byte() != 0;
        bool hasPort = in.Byte() != 0;
        std::string_view port = in.Text();
        MessageValue m{py::reinterpret_borrow<py::str>(isError ? error : warning), hasPort ? py::object(Text(port)) : py::object(py::none()), Text(in.Text())};
        result.messages.append(py::cast(std::move(m)));
    }
    return py::cast(std::move(result));
}

py::dict BuildResults(PackedReader& in)
{
    py::dict results;
    for (std::uint32_t n = in.U32(); n > 0; --n) {
        py::str id = Text(in.Text());
        results[id] = BuildResult(in);
    }
    return results;
}

} // namespace ordwyn::python
