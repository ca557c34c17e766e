// Model: a spiral stimulus resolved by the core, drawn straight into numpy arrays, described,
// and saved with the core's encoders. The package's kestravel/__init__.py checks the argument
// types and names; this file trusts them to be of the right C++ type only.

#include "grating/error.hpp"
#include "grating/output/image_writer.hpp"
#include "grating/output/npy.hpp"
#include "grating/output/output_file.hpp"
#include "grating/output/output_format.hpp"
#include "grating/output/sha256.hpp"
#include "grating/output/sidecar.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral_model.hpp"
#include "module.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace py = pybind11;

namespace kestravel::python {
namespace {

// A failure to write a file, raised as OSError by the package.
class WriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::optional<Ring> ring(std::optional<double> radius, double edge) {
    if (!radius) return std::nullopt;
    return Ring{*radius, edge};
}

SampleFormat sample_named(const std::string& dtype) {
    if (dtype == "uint8") return SampleFormat::U8;
    if (dtype == "uint16") return SampleFormat::U16;
    if (dtype == "float32") return SampleFormat::F32;
    if (dtype == "float64") return SampleFormat::F64;
    throw py::value_error(
        "dtype must be \"float32\", \"float64\", \"uint8\" or \"uint16\", not \"" + dtype + "\"");
}

std::string phase_kind(SpiralModel::Phase phase) {
    switch (phase) {
    case SpiralModel::Phase::Logarithmic:
        return "logarithmic";
    case SpiralModel::Phase::Archimedean:
        return "archimedean";
    case SpiralModel::Phase::Radial:
        return "radial";
    }
    return "?";
}

py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

class Model {
  public:
    explicit Model(const SpiralParams& params) : model_(resolve(params)) {}

    // The frames' models: phase + f * phase_step, each resolved before anything is drawn.
    std::vector<SpiralModel> frame_models(std::int32_t count, double phase_step) const {
        if (count < 1) throw py::value_error("count must be at least 1");
        std::vector<SpiralModel> models;
        models.reserve(static_cast<std::size_t>(count));
        for (std::int32_t f = 0; f < count; ++f) {
            SpiralParams params = model_.params;
            params.phase = frame_phase(static_cast<std::size_t>(f), phase_step);
            models.push_back(resolve(params));
        }
        return models;
    }

    py::array draw(const std::string& dtype) const { return stack({model_}, dtype, false); }

    py::array frames(std::int32_t count, double phase_step, const std::string& dtype) const {
        return stack(frame_models(count, phase_step), dtype, true);
    }

    py::dict describe(std::optional<double> radius) const {
        py::dict d;
        d["phase"] = phase_kind(model_.phase);
        d["n"] = model_.n;
        d["k"] = optional_float(model_.k_value);
        d["phi"] = optional_float(model_.phi_degrees);
        d["p"] = optional_float(model_.p_percent);
        d["alias_radius"] = optional_float(model_.alias_radius);
        d["centre"] = py::make_tuple(model_.centre_x, model_.centre_y);
        d["background"] = model_.background;
        d["value_min"] = model_.value_min;
        d["value_max"] = model_.value_max;
        if (radius) d["local_frequency"] = local_frequency(model_, *radius);
        return d;
    }

    // The record of a file written from this model: one frame per summary, frame f with the
    // phase frames() gave it.
    std::string sidecar(const std::string& sample, const std::string& file,
                        const std::vector<std::tuple<std::string, double, double>>& values,
                        double phase_step) const {
        const OutputFormat format{image_format_from_name(file), sample_named(sample)};
        std::vector<FrameRecord> frames;
        for (std::size_t f = 0; f < values.size(); ++f)
            frames.push_back(
                FrameRecord{frame_phase(f, phase_step), file,
                            ValueSummary{std::get<0>(values[f]), std::get<1>(values[f]),
                                         std::get<2>(values[f])}});
        return sidecar_json(model_, format, frames);
    }

    const SpiralModel& model() const { return model_; }

  private:
    // phase + f * phase_step in doubles; frame 0 has the phase as given (-0 stays -0).
    double frame_phase(std::size_t f, double phase_step) const {
        const double phase = model_.params.phase;
        return f == 0 ? phase : phase + static_cast<double>(f) * phase_step;
    }

    template <typename T>
    static py::array fill(const std::vector<SpiralModel>& models, bool stacked) {
        const SpiralParams& p = models.front().params;
        const auto h = static_cast<py::ssize_t>(p.height);
        const auto w = static_cast<py::ssize_t>(p.width);
        const auto n = static_cast<py::ssize_t>(models.size());
        py::array_t<T> out = stacked ? py::array_t<T>({n, h, w}) : py::array_t<T>({h, w});
        T* first = out.mutable_data();
        const auto frame_values = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
        {
            py::gil_scoped_release unlocked;
            for (std::size_t f = 0; f < models.size(); ++f)
                draw_rows(models[f], 0, p.height,
                          std::span<T>(first + f * frame_values, frame_values));
        }
        return out;
    }

    static py::array stack(const std::vector<SpiralModel>& models, const std::string& dtype,
                           bool stacked) {
        switch (sample_named(dtype)) {
        case SampleFormat::U8:
            return fill<std::uint8_t>(models, stacked);
        case SampleFormat::U16:
            return fill<std::uint16_t>(models, stacked);
        case SampleFormat::F32:
            return fill<float>(models, stacked);
        case SampleFormat::F64:
            return fill<double>(models, stacked);
        }
        return {};
    }

    SpiralModel model_;
};

Model make_model(std::int32_t width, std::int32_t height, std::optional<double> centre_x,
                 std::optional<double> centre_y, const std::string& type, std::int32_t n, double a,
                 std::optional<double> k, std::optional<double> phi, std::optional<double> p,
                 double phase, double mean, double contrast, std::optional<double> background,
                 bool clip, std::optional<double> aperture, double aperture_edge,
                 std::optional<double> inner, double inner_edge, bool fade_centre, double fade_edge,
                 double max_frequency, std::int32_t supersample) {
    SpiralParams params;
    params.width = width;
    params.height = height;
    params.centre_x = centre_x;
    params.centre_y = centre_y;
    if (type == "log")
        params.type = SpiralType::Bernoulli;
    else if (type == "archimedes")
        params.type = SpiralType::Archimedes;
    else
        throw py::value_error("type must be \"log\" or \"archimedes\", not \"" + type + "\"");
    params.n = n;
    params.a = a;
    params.k = k;
    params.phi = phi;
    params.p = p;
    params.phase = phase;
    params.mean = mean;
    params.contrast = contrast;
    params.background = background;
    params.clip = clip;
    params.aperture = ring(aperture, aperture_edge);
    params.inner = ring(inner, inner_edge);
    params.fade_centre = fade_centre;
    params.fade_edge = fade_edge;
    params.max_frequency = max_frequency;
    params.supersample = supersample;
    return Model(params);
}

// Writes a C-contiguous array of T: (H, W) to any format, or (N, H, W) frames to .npy. Returns
// (sha256, min, max) of each frame's values as the record lists them.
template <typename T>
std::vector<ValueSummary> write_values(const std::string& path, const std::string& shown,
                                       OutputFormat format, const T* values, std::int32_t frames,
                                       std::int32_t height, std::int32_t width, bool stacked) {
    const std::size_t frame_values =
        static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
    OutputFile file(path, shown);
    std::vector<ValueSummary> summaries;
    if (stacked) {
        // Always a stack of frames, even of one, as frames() gave it.
        NpyWriter npy(file, width, height, frames);
        for (std::int32_t f = 0; f < frames; ++f) {
            std::span<const T> frame(values + static_cast<std::size_t>(f) * frame_values,
                                     frame_values);
            ValueDigest digest;
            digest.add(frame);
            summaries.push_back(digest.finish());
            if constexpr (std::is_same_v<T, float>) npy.write_rows(frame);
        }
        npy.finish();
    } else {
        ImageWriter writer(file, format, width, height);
        writer.write_rows(std::span<const T>(values, frame_values));
        writer.finish();
        summaries = writer.summaries();
    }
    file.commit();
    return summaries;
}

// save(): `array` is C-contiguous of the dtype `sample` names (the package sees to it).
py::list save(const std::string& path, const std::string& shown, const py::array& array,
              const std::string& sample) {
    const OutputFormat format{image_format_from_name(path), sample_named(sample)};
    check_sample_format(format.image, format.sample);
    // The package has checked all this; the module must not read past an array it is handed.
    const std::size_t item = format.sample == SampleFormat::U8    ? 1
                             : format.sample == SampleFormat::U16 ? 2
                                                                  : 4;
    if ((array.ndim() != 2 && array.ndim() != 3) ||
        (array.ndim() == 3 && format.image != ImageFormat::Npy) ||
        !(array.flags() & py::array::c_style) || static_cast<std::size_t>(array.itemsize()) != item)
        throw py::value_error("save needs a C-contiguous array of shape (H, W) or (N, H, W) "
                              "holding " +
                              sample + " values");
    const bool stacked = array.ndim() == 3;
    const auto dim = [&](py::ssize_t axis) { return static_cast<std::int32_t>(array.shape(axis)); };
    const std::int32_t frames = stacked ? dim(0) : 1;
    const std::int32_t height = dim(stacked ? 1 : 0);
    const std::int32_t width = dim(stacked ? 2 : 1);
    const void* data = array.data();
    std::vector<ValueSummary> summaries;
    {
        py::gil_scoped_release unlocked;
        try {
            switch (format.sample) {
            case SampleFormat::U8:
                summaries =
                    write_values(path, shown, format, static_cast<const std::uint8_t*>(data),
                                 frames, height, width, stacked);
                break;
            case SampleFormat::U16:
                summaries =
                    write_values(path, shown, format, static_cast<const std::uint16_t*>(data),
                                 frames, height, width, stacked);
                break;
            case SampleFormat::F32:
                summaries = write_values(path, shown, format, static_cast<const float*>(data),
                                         frames, height, width, stacked);
                break;
            case SampleFormat::F64:
                break; // refused by check_sample_format
            }
        } catch (const Error& e) {
            throw WriteError(e.what());
        }
    }
    py::list out;
    for (const ValueSummary& s : summaries)
        out.append(py::make_tuple(s.sha256, s.min, s.max));
    return out;
}

// Writes `text` to `path` with the same atomic replace.
void write_text(const std::string& path, const std::string& shown, const std::string& text) {
    py::gil_scoped_release unlocked;
    try {
        OutputFile file(path, shown);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        file.write(std::span<const std::uint8_t>(bytes, text.size()));
        file.commit();
    } catch (const Error& e) {
        throw WriteError(e.what());
    }
}

} // namespace

void add_spiral(py::module_& module) {
    // Both derive from ValueError / OSError; the package rewrites their messages.
    py::register_exception<Error>(module, "CoreError", PyExc_ValueError);
    py::register_exception<WriteError>(module, "WriteError", PyExc_OSError);

    py::class_<Model>(module, "Model",
                      "A spiral stimulus resolved by the core (SpiralParams -> SpiralModel).")
        .def(py::init(&make_model), py::arg("width"), py::arg("height"), py::arg("centre_x"),
             py::arg("centre_y"), py::arg("type"), py::arg("n"), py::arg("a"), py::arg("k"),
             py::arg("phi"), py::arg("p"), py::arg("phase"), py::arg("mean"), py::arg("contrast"),
             py::arg("background"), py::arg("clip"), py::arg("aperture"), py::arg("aperture_edge"),
             py::arg("inner"), py::arg("inner_edge"), py::arg("fade_centre"), py::arg("fade_edge"),
             py::arg("max_frequency"), py::arg("supersample"))
        .def("draw", &Model::draw, py::arg("dtype"),
             "The (H, W) image, drawn into a new array with the GIL released.")
        .def("frames", &Model::frames, py::arg("count"), py::arg("phase_step"), py::arg("dtype"),
             "The (N, H, W) frames, frame f with phase + f * phase_step.")
        .def("describe", &Model::describe, py::arg("radius"), "The derived values, as a dict.")
        .def("sidecar", &Model::sidecar, py::arg("sample"), py::arg("file"), py::arg("values"),
             py::arg("phase_step"), "The JSON record of an output written from this model.");

    module.def("save", &save, py::arg("path"), py::arg("shown"), py::arg("array"),
               py::arg("sample"),
               "Writes a C-contiguous array with the core's encoders; returns the value "
               "summaries (sha256, min, max) of its frames.");
    module.def("write_text", &write_text, py::arg("path"), py::arg("shown"), py::arg("text"),
               "Writes a text file with the same atomic replace.");
}

} // namespace kestravel::python
