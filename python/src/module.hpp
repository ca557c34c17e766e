#pragma once
// The extension module kestravel._core, one file per area: each adds its functions to the module.

#include <pybind11/pybind11.h>
#include <string>

namespace kestravel::python {

// draw(): the window's classic commands on field texts.
void add_classic(pybind11::module_& module);

// Model, save(): the general spiral stimulus, drawn into numpy arrays and written to files.
void add_spiral(pybind11::module_& module);

// image_format(): the file formats' rules, for save().
void add_formats(pybind11::module_& module);

// Raises kestravel.DrawError (defined in Python, kestravel/_errors.py) with `message` and the
// fields as the command left them. Call with the GIL held.
[[noreturn]] void raise_draw_error(const std::string& message, pybind11::object fields);

} // namespace kestravel::python
