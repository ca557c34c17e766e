// kestravel_write: a stimulus drawn and written by the core's StimulusWriter, as the renderer's
// `spiral -o FILE` and Python's kestravel.write do. It takes every parameter of the table by its
// pair name, the file's among them (bits, count and phase_step, the calibrated display's lut,
// gamma, dither and pseudogray), and writes the record FILE.json beside the file.

#include "grating/spiral/stimulus_writer.hpp"
#include "mex_arguments.hpp"
#include "mex_calls.hpp"
#include "mex_interrupt.hpp"
#include "mex_warnings.hpp"
#include "mex_wording.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace kestravel::mex {
namespace {

constexpr std::string_view function = "kestravel_write";

// Every parameter but the file itself (the first argument) and the record's switch.
bool written_parameter(const Parameter& parameter) {
    return parameter.key != "output" && parameter.key != "no-sidecar";
}

} // namespace

void write_call(int nlhs, mxArray* plhs[], Inputs args) {
    check_outputs(function, nlhs, 1);
    if (args.empty())
        throw bad_call(function, "takes the file first: kestravel_write(FILE, 'name', value, ...)");
    const std::string file = text_of(function, "file", args[0]);
    const Pairs pairs = read_pairs(function, args.subspan(1), written_parameter, {});
    StimulusJob stimulus = pairs.stimulus;
    std::optional<StimulusWriter> writer;
    try {
        set_parameter(stimulus, "output", file);
        writer.emplace(stimulus);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    } catch (const Error& e) {
        throw bad_value(function, e.message());
    }
    warn_background_only(function, writer->model());
    std::vector<FrameRecord> records;
    try {
        run_interruptibly([&](const std::atomic<int>& stop) {
            WriteControl control;
            control.stop = &stop;
            records = writer->write(control);
        });
    } catch (const Error& e) { // WriteFailed: its message names the file
        throw MexError("kestravel:writeFailed", std::string(function) + ": " + e.message());
    }
    if (nlhs > 0) plhs[0] = frame_summaries(records);
}

} // namespace kestravel::mex
