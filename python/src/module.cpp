// kestravel._core: the compiled half of the Python package. kestravel/__init__.py wraps it.

#include "module.hpp"

namespace kestravel::python {

void raise_draw_error(const std::string& message, pybind11::object fields) {
    // If the import or the construction below fails, that exception propagates in place of
    // DrawError.
    pybind11::object type = pybind11::module_::import("kestravel._errors").attr("DrawError");
    pybind11::object error = type(message, fields);
    PyErr_SetObject(type.ptr(), error.ptr());
    // error_already_set takes over the error Python currently has set, so PyErr_SetObject must
    // come first.
    throw pybind11::error_already_set();
}

} // namespace kestravel::python

PYBIND11_MODULE(_core, module) {
    module.doc() = "Kestravel's core, compiled. Use the kestravel package, which wraps it.";
    kestravel::python::add_classic(module);
    kestravel::python::add_spiral(module);
    kestravel::python::add_formats(module);
}
