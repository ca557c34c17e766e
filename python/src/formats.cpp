// The file formats' rules for kestravel.save(): which format a path names and which values it
// holds, from the core, so that the package words its refusals without restating the rules.

#include "grating/output/output_format.hpp"
#include "module.hpp"

#include <optional>
#include <pybind11/stl.h>
#include <string>
#include <utility>
#include <vector>

namespace kestravel::python {
namespace py = pybind11;

namespace {

using FormatRules = std::pair<std::string, std::vector<std::string>>;

// The path comes as bytes (os.fsencode), so that one not valid as UTF-8 still has an extension.
std::optional<FormatRules> image_format(const std::string& path) {
    const std::optional<ImageFormat> format = image_format_of(path);
    if (!format) return std::nullopt;
    FormatRules rules{std::string(format_name(*format)), {}};
    for (const SampleFormat sample : held_samples(*format))
        rules.second.emplace_back(sample_name(sample));
    return rules;
}

} // namespace

void add_formats(py::module_& module) {
    module.def("image_format", &image_format, py::arg("path"),
               "(name, dtypes) of the format the extension of path names, in any case: name is "
               "\"png\", \"bmp\", \"pgm\" or \"npy\", dtypes those a file of it holds, narrowest "
               "first. None for any other path.");
}

} // namespace kestravel::python
