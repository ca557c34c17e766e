// draw(): the window's three draw commands on the five field texts, as the window runs them.

#include "grating/classic/commands.hpp"
#include "grating/classic/messages.hpp"
#include "grating/classic/picture.hpp"
#include "grating/error.hpp"
#include "module.hpp"

#include <memory>
#include <optional>
#include <pybind11/numpy.h>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace kestravel::python {
namespace {

using Command = void (*)(Fields&, Picture&);

// Names match exactly, case included. draw() calls this first, so a wrong name raises ValueError
// before a picture is allocated or a command runs.
Command command_named(const std::string& draw) {
    if (draw == "k") return draw_k_based;
    if (draw == "phi") return draw_phi_based;
    if (draw == "p") return draw_p_based;
    throw py::value_error("draw must be \"k\", \"phi\" or \"p\", not \"" + draw + "\"");
}

SpiralType type_named(const std::string& type) {
    if (type == "bernoulli") return SpiralType::Logarithmic;
    if (type == "archimedes") return SpiralType::Archimedes;
    throw py::value_error("type must be \"bernoulli\" or \"archimedes\", not \"" + type + "\"");
}

py::dict fields_dict(const Fields& fields) {
    py::dict dict;
    dict["n"] = fields.n;
    dict["a"] = fields.a;
    dict["k"] = fields.k;
    dict["phi"] = fields.phi;
    dict["p"] = fields.p;
    return dict;
}

// The picture's grey levels as a 500 x 500 array without a copy: a view of the red byte of every
// pixel (r = g = b), which owns the picture.
py::array_t<std::uint8_t> grey_view(std::unique_ptr<Picture> picture) {
    std::uint8_t* first = picture->data();
    // The capsule is made while the unique_ptr still owns the picture: if making it throws, the
    // picture is still freed. Only then does release() hand over ownership, so exactly one of the
    // two deletes it.
    py::capsule owner(picture.get(), [](void* p) { delete static_cast<Picture*>(p); });
    picture.release();
    const auto pixel = static_cast<py::ssize_t>(Picture::bytes_per_pixel);
    const auto row = static_cast<py::ssize_t>(Picture::bytes_per_row);
    // The strides are in bytes: element [2, 3] is read at first + 2 * row + 3 * pixel. Passing
    // owner as the base makes numpy refer to this memory instead of copying it, and keeps the
    // picture alive as long as the array.
    return py::array_t<std::uint8_t>({Picture::height, Picture::width}, {row, pixel}, first, owner);
}

py::tuple draw(const std::string& draw_name, const std::string& type, std::string n, std::string a,
               std::string k, std::string phi, std::string p) {
    const Command command = command_named(draw_name);
    Fields fields{std::move(n),   std::move(a), std::move(k),
                  std::move(phi), std::move(p), type_named(type)};
    auto picture = std::make_unique<Picture>();
    std::optional<std::string> failure;
    {
        // No Python object may be touched in this block. A failure is therefore kept as plain text
        // and raised after the lock is held again; an exception other than Error also takes the
        // lock back as it unwinds.
        py::gil_scoped_release unlocked;
        try {
            command(fields, *picture);
        } catch (const Error& e) {
            failure = messages::with_full_stop(e.message()); // NUL bytes and all
        }
    }
    // This does not return, so the picture is freed by its unique_ptr and only the fields reach
    // the caller.
    if (failure) raise_draw_error(*failure, fields_dict(fields));
    return py::make_tuple(fields_dict(fields), grey_view(std::move(picture)));
}

} // namespace

void add_classic(py::module_& module) {
    module.def("draw", &draw, py::arg("draw"), py::arg("type"), py::arg("n"), py::arg("a"),
               py::arg("k"), py::arg("phi"), py::arg("p"),
               "Runs a classic draw command on the five field texts; returns (fields, picture).\n"
               "Raises kestravel.DrawError with the error box's text on a failure.");
}

} // namespace kestravel::python
