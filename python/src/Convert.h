#pragma once
// Python objects to packed values and packed results to Python objects.
// Everything here runs with the interpreter's lock held.
#include "Packed.h"

#include <pybind11/pybind11.h>

#include <string>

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

struct MessageValue {
    py::str severity; // "error" or "warning"
    py::object port;  // str, or None for a message on the node
    py::str text;
};

struct ResultValue {
    py::dict outputs; // port -> list of values, in the order the node added them
    py::list messages;
};

// The Python types of Null and Invalid, once the module has made them.
void SetValueTypes(PyTypeObject* null, PyTypeObject* invalid);

const char* KindName(Korvel::Rule::ObjectProxy::Kind kind) noexcept;
// Throws ValueError for a name that is no type.
Korvel::Rule::ObjectProxy::Kind KindNamed(const std::string& name);

// Packs `ports` (a mapping of port name to values) as PackedPorts. A list or
// tuple gives the port's values, anything else one value. `where` prefixes
// error messages. Raises (as py::error_already_set) TypeError for what has no
// value form, OverflowError for an int outside 32 bits, ValueError for
// nesting deeper than the document limit.
void PackPorts(std::string& out, PyObject* ports, const std::string& where);

// Packs a document: dicts become maps, values as above.
void PackDocument(std::string& out, PyObject* document, const std::string& where);

// The Python form of a packed outcome, and of packed results per node id.
py::object BuildResult(PackedReader& in);
py::dict BuildResults(PackedReader& in);

} // namespace ordwyn::python
