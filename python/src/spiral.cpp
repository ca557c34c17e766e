// The spiral stimulus for Python: the core's parameter table, models built from parameter texts,
// drawn straight into numpy arrays, described, and written through the core's StimulusWriter.
// The package's kestravel/_spiral.py turns Python values into the table's texts; refusals are
// worded here in Python's names.

#include "grating/error.hpp"
#include "grating/output/output_file.hpp"
#include "grating/output/temporary_files.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/background_only.hpp"
#include "grating/spiral/display_luminance.hpp"
#include "grating/spiral/frame_sequence.hpp"
#include "grating/spiral/local_frequency_map.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"
#include "grating/spiral/refusal.hpp"
#include "grating/spiral/replay.hpp"
#include "grating/spiral/stimulus_writer.hpp"
#include "grating/spiral/window_map.hpp"
#include "grating/stoppable.hpp"
#include "module.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace kestravel::python {
namespace {

// A failure to write a file, raised as OSError with its errno and filename; the message is kept
// whole (what() would end at a NUL byte).
class WriteError : public std::runtime_error {
  public:
    WriteError(const std::string& text, int number, std::string path)
        : std::runtime_error(text), message(text), error_number(number), file(std::move(path)) {}
    std::string message;
    int error_number;
    std::string file;
};

// A file that cannot be read, raised as the OSError its errno names (FileNotFoundError,
// IsADirectoryError, ...).
class ReadError : public std::runtime_error {
  public:
    ReadError(const std::string& text, int number, std::string path)
        : std::runtime_error(text), reason(text), error_number(number), file(std::move(path)) {}
    std::string reason;
    int error_number;
    std::string file;
};

// A refusal in Python's words, raised as ValueError (kestravel._core.CoreError), kept whole.
class ValueRefused : public std::runtime_error {
  public:
    explicit ValueRefused(const std::string& text) : std::runtime_error(text), message(text) {}
    std::string message;
};

// A Python str of every byte of `text`; bytes that are not UTF-8 kept as surrogates.
py::str whole_text(const std::string& text) {
    PyObject* object =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(object);
}

// The failure a core call ends with, as the Python exception it is. Called with the GIL held.
void raise_translated(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WriteError& e) {
        // Held for the life of the process: no destructor after the interpreter has gone.
        static PyObject* const type =
            py::object(py::module_::import("kestravel._errors").attr("FileError")).release().ptr();
        py::object error = py::handle(type)(whole_text(e.message));
        if (e.error_number != 0) {
            error.attr("errno") = e.error_number;
            error.attr("strerror") = py::str(file_error_reason(e.error_number));
        }
        if (!e.file.empty()) error.attr("filename") = whole_text(e.file);
        PyErr_SetObject(type, error.ptr());
    } catch (const ReadError& e) {
        // OSError itself picks the subclass its errno names.
        py::object error =
            py::handle(PyExc_OSError)(e.error_number, whole_text(e.reason), whole_text(e.file));
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    } catch (const ValueRefused& e) {
        // Held for the life of the process: no destructor after the interpreter has gone.
        static PyObject* const type =
            py::object(py::module_::import("kestravel._core").attr("CoreError")).release().ptr();
        PyErr_SetObject(type, py::handle(type)(whole_text(e.message)).ptr());
    }
}

// Runs `work` with the GIL released on a thread of its own, while this thread checks for Python
// signals every 20 ms: Ctrl-C raises KeyboardInterrupt (or whatever the handler raises) within a
// few tens of milliseconds, the work stopping at its next row. Returns the work's result.
template <typename Result>
Result run_interruptibly(const std::function<Result(const std::atomic<int>& stop)>& work) {
    std::optional<Result> result;
    bool interrupted = false;
    std::exception_ptr failure;
    {
        py::gil_scoped_release unlocked;
        try {
            run_stoppable([&](const std::atomic<int>& stop) { result.emplace(work(stop)); },
                          [&] {
                              py::gil_scoped_acquire locked;
                              interrupted = PyErr_CheckSignals() != 0;
                              return interrupted;
                          });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The handler's exception is set: it is the one raised, whatever the work ended with.
    if (interrupted) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

std::string python_name(std::string_view key, std::string_view part, std::string_view value) {
    const Parameter* parameter = find_parameter(key);
    std::string name =
        parameter && !parameter->python.empty() ? std::string(parameter->python) : std::string(key);
    if (part == "R") return name + "'s radius";
    if (part == "F") return name + "'s frequency";
    if (part == "WIDTH") return name + "'s width";
    if (part == "ANGLE") return name + "'s angle";
    if (part == "E") return name + "'s eccentricity";
    if (part == "EDGE") return name + "'s edge";
    if (!part.empty()) return name + "'s " + std::string(part);
    if (value.empty()) return name;
    if (parameter && (parameter->kind == ValueKind::Flag || parameter->kind == ValueKind::Switch))
        return name + (value == "true" ? "=True" : "=False");
    return name + "=\"" + std::string(value) + "\"";
}

[[noreturn]] void raise_refused(const Refused& e) {
    throw ValueRefused(word(e.refusal(), python_name));
}

SampleFormat sample_named(const std::string& dtype) {
    if (dtype == "uint8") return SampleFormat::U8;
    if (dtype == "uint16") return SampleFormat::U16;
    if (dtype == "float32") return SampleFormat::F32;
    if (dtype == "float64") return SampleFormat::F64;
    throw py::value_error(
        "dtype must be \"float32\", \"float64\", \"uint8\" or \"uint16\", not \"" + dtype + "\"");
}

py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// A job from the table's keys and texts; a refusal as ValueError in Python's names.
StimulusJob stimulus_of(const std::vector<std::pair<std::string, std::string>>& texts) {
    StimulusJob stimulus;
    try {
        for (const auto& [key, text] : texts)
            set_parameter(stimulus, key, text);
    } catch (const Refused& e) {
        raise_refused(e);
    }
    return stimulus;
}

class Model {
  public:
    explicit Model(const std::vector<std::pair<std::string, std::string>>& texts)
        : stimulus_(stimulus_of(texts)) {
        try {
            stimulus_.params = params_on_display(stimulus_);
            model_ = resolve(stimulus_.params);
        } catch (const Refused& e) {
            raise_refused(e);
        }
    }

    py::array draw(const std::string& dtype) const {
        return stack(
            1, [this](std::int32_t) { return model_; }, dtype, false);
    }

    // frame f has the phase the renderer gives it; each frame's model is resolved as it is
    // drawn, so that the memory beside the array does not grow with the count.
    py::array frames(std::int32_t count, double phase_step, std::optional<double> wedge_step,
                     const std::string& dtype) const {
        if (count < 1) throw py::value_error("count must be at least 1");
        StimulusJob stimulus = stimulus_;
        stimulus.frames = count;
        stimulus.phase_step = phase_step;
        stimulus.wedge_step = wedge_step;
        try {
            check_steps_in_memory(stimulus);
            // Every frame's phase is a number, or the call fails before drawing anything.
            (void)resolve(frame_params(stimulus, count - 1, frame_phase(stimulus, count - 1)));
        } catch (const Refused& e) {
            raise_refused(e);
        }
        const auto model_of = [stimulus, this](std::int32_t f) {
            return frame_model(stimulus, model_, f, frame_phase(stimulus, f));
        };
        return stack(count, model_of, dtype, true);
    }

    // Why frames of a sequence whose wedge turns show only background, each "frame F: ..." (the
    // package warns of each); frames() has checked the steps.
    py::list frame_warnings(std::int32_t count, double phase_step, double wedge_step) const {
        StimulusJob stimulus = stimulus_;
        stimulus.frames = count;
        stimulus.phase_step = phase_step;
        stimulus.wedge_step = wedge_step;
        py::list out;
        for (std::int32_t f = 0; f < count; ++f)
            for (const Refusal& found : frame_background_only(stimulus, model_, f))
                out.append(
                    whole_text("frame " + std::to_string(f) + ": " + word(found, python_name)));
        return out;
    }

    // Why the picture is only background, in Python's names (the package warns of each).
    py::list warnings() const {
        py::list out;
        for (const Refusal& found : background_only(model_))
            out.append(whole_text(word(found, python_name)));
        return out;
    }

    py::dict describe(std::optional<double> radius) const {
        py::dict d;
        d["phase"] = std::string(phase_name(model_.phase));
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
        if (model_.ppd) d["ppd"] = *model_.ppd;
        if (model_.a_from_sf) d["a"] = *model_.a_from_sf;
        d["size"] = py::make_tuple(model_.params.width, model_.params.height);
        return d;
    }

    // (H, W): the size in pixels (sizes in degrees are rounded by the core).
    py::tuple shape() const { return py::make_tuple(model_.params.height, model_.params.width); }

    // float32 (2, H, W): the local frequency and the direction of grad psi at each pixel centre.
    py::array local_frequency_array() const {
        const auto h = static_cast<py::ssize_t>(model_.params.height);
        const auto w = static_cast<py::ssize_t>(model_.params.width);
        py::array_t<float> out({py::ssize_t{2}, h, w});
        const std::span<float> values(out.mutable_data(), static_cast<std::size_t>(2 * h * w));
        {
            py::gil_scoped_release unlocked;
            local_frequency_map(model_, values);
        }
        return out;
    }

    py::array window_array() const {
        const auto h = static_cast<py::ssize_t>(model_.params.height);
        const auto w = static_cast<py::ssize_t>(model_.params.width);
        py::array_t<float> out({h, w});
        const std::span<float> values(out.mutable_data(), static_cast<std::size_t>(h * w));
        {
            py::gil_scoped_release unlocked;
            window_map(model_, values);
        }
        return out;
    }

  private:
    using ModelOf = std::function<SpiralModel(std::int32_t frame)>;

    template <typename T>
    py::array fill(std::int32_t count, const ModelOf& model_of, bool stacked) const {
        const SpiralParams& p = model_.params;
        const auto h = static_cast<py::ssize_t>(p.height);
        const auto w = static_cast<py::ssize_t>(p.width);
        py::array_t<T> out =
            stacked ? py::array_t<T>({py::ssize_t{count}, h, w}) : py::array_t<T>({h, w});
        T* first = out.mutable_data();
        const auto frame_values = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
        run_interruptibly<bool>([&](const std::atomic<int>& stop) {
            for (std::int32_t f = 0; f < count; ++f)
                draw_rows(
                    model_of(f), 0, p.height,
                    std::span<T>(first + static_cast<std::size_t>(f) * frame_values, frame_values),
                    &stop);
            return true;
        });
        return out;
    }

    py::array stack(std::int32_t count, const ModelOf& model_of, const std::string& dtype,
                    bool stacked) const {
        switch (sample_named(dtype)) {
        case SampleFormat::U8:
            return fill<std::uint8_t>(count, model_of, stacked);
        case SampleFormat::U16:
            return fill<std::uint16_t>(count, model_of, stacked);
        case SampleFormat::F32:
            return fill<float>(count, model_of, stacked);
        case SampleFormat::F64:
            return fill<double>(count, model_of, stacked);
        }
        return {};
    }

    StimulusJob stimulus_;
    SpiralModel model_;
};

py::list summaries_of(const std::vector<FrameRecord>& records) {
    py::list out;
    for (const FrameRecord& r : records)
        out.append(py::make_tuple(r.file, r.values.sha256, r.values.min, r.values.max));
    return out;
}

// A writer for `texts` (the table's keys, "output" among them); refusals as ValueError.
StimulusWriter writer_of(const std::vector<std::pair<std::string, std::string>>& texts,
                         bool stack) {
    try {
        return StimulusWriter(stimulus_of(texts), stack);
    } catch (const Refused& e) {
        raise_refused(e);
    }
}

// A writer's failure as the OSError it is raised as.
WriteError write_error(const WriteFailed& e) {
    return WriteError(e.message(), e.error_number(), e.file());
}

// Writes with the GIL released, interruptible by Python's signals; the writer leaves nothing when
// stopped. Temporary files are removed when a signal Python does not handle (SIGTERM, SIGHUP, ...)
// ends the process.
std::vector<FrameRecord>
write_files(const StimulusWriter& writer,
            const std::function<std::vector<FrameRecord>(const WriteControl&)>& write) {
    remove_temporaries_on_fatal_signals();
    try {
        return run_interruptibly<std::vector<FrameRecord>>([&](const std::atomic<int>& stop) {
            WriteControl control;
            control.stop = &stop;
            return write(control);
        });
    } catch (const WriteFailed& e) {
        throw write_error(e);
    } catch (const Refused& e) {
        raise_refused(e);
    } catch (const Error& e) {
        throw WriteError(e.message(), 0, writer.files().front());
    }
}

template <typename T>
std::vector<FrameRecord> write_array(const StimulusWriter& writer, const py::array& array) {
    const std::span<const T> values(static_cast<const T*>(array.data()),
                                    static_cast<std::size_t>(array.size()));
    return write_files(
        writer, [&](const WriteControl& control) { return writer.write_values(values, control); });
}

// save(): `array` is C-contiguous of the dtype `dtype` names (the package sees to it), of the
// shape the texts give (size, frames).
py::list save(const std::vector<std::pair<std::string, std::string>>& texts, const py::array& array,
              const std::string& dtype, bool stacked) {
    const StimulusWriter writer = writer_of(texts, stacked);
    const SpiralParams& p = writer.model().params;
    const auto expected = static_cast<py::ssize_t>(p.width) * p.height * writer.stimulus().frames;
    const SampleFormat sample = sample_named(dtype);
    if (!(array.flags() & py::array::c_style) || array.size() != expected ||
        sample != writer.format().sample)
        throw py::value_error("save needs a C-contiguous array of " +
                              std::string(sample_name(writer.format().sample)) +
                              " values of the shape its parameters give");
    std::vector<FrameRecord> records;
    switch (sample) {
    case SampleFormat::U8:
        records = write_array<std::uint8_t>(writer, array);
        break;
    case SampleFormat::U16:
        records = write_array<std::uint16_t>(writer, array);
        break;
    case SampleFormat::F32:
        records = write_array<float>(writer, array);
        break;
    case SampleFormat::F64:
        break; // refused above: no format holds doubles
    }
    return summaries_of(records);
}

// write(): draws the stimulus the texts give and writes its files, as the renderer does.
py::list write(const std::vector<std::pair<std::string, std::string>>& texts) {
    const StimulusWriter writer = writer_of(texts, false);
    return summaries_of(
        write_files(writer, [&](const WriteControl& control) { return writer.write(control); }));
}

// replay(): the files of a record drawn again; returns their summaries, then the map's and the
// new record's names (file, "", 0, 0) when it writes them.
py::list replay(const std::string& record, std::optional<std::string> output, bool sidecar,
                bool overwrite) {
    Replay plan;
    try {
        plan = replay_from_file(record, output);
    } catch (const Refused& e) {
        throw ValueRefused(record + ": " + word(e.refusal(), python_name));
    } catch (const FileError& e) {
        throw ReadError(e.message(), e.error_number(), record);
    } catch (const Error& e) {
        throw ValueRefused(e.message());
    }
    if (output && !sidecar) plan.stimulus.sidecar = false;
    plan.control.keep_other_files = !overwrite;
    std::optional<StimulusWriter> writer;
    try {
        writer.emplace(plan.stimulus);
    } catch (const Refused& e) {
        throw ValueRefused(record + ": " + word(e.refusal(), python_name));
    }
    py::list written;
    try {
        written = summaries_of(write_files(*writer, [&](const WriteControl& control) {
            WriteControl replayed = plan.control;
            replayed.stop = control.stop;
            return writer->write(replayed);
        }));
    } catch (const WriteError& e) {
        const std::string hint = e.error_number == EEXIST ? " (overwrite=True replaces it)" : "";
        throw WriteError(e.file + ": " + e.message + hint, e.error_number, e.file);
    }
    for (const std::string& file : {writer->sf_map_file(), writer->record_file()})
        if (!file.empty()) written.append(py::make_tuple(file, "", 0.0, 0.0));
    return written;
}

// Whether the text goes to the table as it stands (see takes_text_as_given).
bool takes_text(const std::string& key, const std::string& text) {
    const Parameter* parameter = find_parameter(key);
    return parameter != nullptr && takes_text_as_given(*parameter, text);
}

// The table, for the package to build its signatures, conversions and docstrings from.
py::list parameters() {
    py::list out;
    for (const Parameter& p : stimulus_parameters()) {
        py::dict entry;
        entry["key"] = std::string(p.key);
        entry["python"] = std::string(p.python);
        entry["kind"] = std::string(value_kind_name(p.kind));
        entry["group"] = std::string(parameter_group_name(p.group));
        entry["value_name"] = std::string(p.value_name);
        entry["default"] = std::string(p.fallback);
        entry["unit"] = std::string(p.unit);
        entry["help"] = std::string(p.help);
        py::list choices;
        for (const std::string_view c : p.choices)
            choices.append(std::string(c));
        entry["choices"] = choices;
        out.append(entry);
    }
    return out;
}

} // namespace

void add_spiral(py::module_& module) {
    py::register_exception<ValueRefused>(module, "CoreError", PyExc_ValueError);
    // Registered after, so tried first: whole messages, OSError's errno and filename.
    py::register_exception_translator(raise_translated);

    py::class_<Model>(module, "Model", "A spiral stimulus resolved by the core.")
        .def(py::init<const std::vector<std::pair<std::string, std::string>>&>(), py::arg("texts"),
             "From (key, text) pairs of the parameter table.")
        .def("draw", &Model::draw, py::arg("dtype"),
             "The (H, W) image, drawn into a new array with the GIL released.")
        .def("frames", &Model::frames, py::arg("count"), py::arg("phase_step"),
             py::arg("wedge_step"), py::arg("dtype"),
             "The (N, H, W) frames, frame f with phase + f * phase_step (and the wedge turned by "
             "f * wedge_step).")
        .def("shape", &Model::shape, "(H, W) in pixels.")
        .def("local_frequency", &Model::local_frequency_array,
             "float32 (2, H, W): local frequency and direction at each pixel centre.")
        .def("window", &Model::window_array,
             "float32 (H, W): each pixel's window weight (aperture, inner, fade, Gaussian, "
             "wedge).")
        .def("describe", &Model::describe, py::arg("radius"), "The derived values, as a dict.")
        .def("frame_warnings", &Model::frame_warnings, py::arg("count"), py::arg("phase_step"),
             py::arg("wedge_step"),
             "Why frames of a sequence whose wedge turns show only background, frame by frame.")
        .def("warnings", &Model::warnings,
             "Why the picture is only background (an empty list when it is not).");

    module.attr("max_array_bytes") = max_array_bytes;
    module.def("parameters", &parameters, "The core's parameter table, one dict per parameter.");
    module.def("takes_text", &takes_text, py::arg("key"), py::arg("text"),
               "Whether a str goes to the table as it stands (a length or frequency with its "
               "unit, or a unit on a count or an angle, which the table refuses).");
    module.def("save", &save, py::arg("texts"), py::arg("array"), py::arg("dtype"),
               py::arg("stacked"),
               "Writes an array (and its record when the texts ask for one) through the core's "
               "StimulusWriter; returns (file, sha256, min, max) per frame.");
    module.def("write", &write, py::arg("texts"),
               "Draws and writes a stimulus's files as the renderer does; returns (file, sha256, "
               "min, max) per frame.");
    module.def("replay", &replay, py::arg("record"), py::arg("output"), py::arg("sidecar"),
               py::arg("overwrite"), "Draws the files of a record again, checking their sha256.");
}

} // namespace kestravel::python
