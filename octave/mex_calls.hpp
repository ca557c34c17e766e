#pragma once
// The calls of the gateway kestravel_mex, one per public function (kestravel_spiral.m and the
// others call it). Each adapts its arguments, calls the core and fills plhs; a failure throws
// MexError, a refusal Refused.

#include "grating/output/sidecar.hpp" // FrameRecord
#include "mex.h"

#include <span>
#include <string_view>
#include <vector>

namespace kestravel::mex {

using Inputs = std::span<const mxArray* const>;

// plhs has room for max(nlhs, 1) results.
void spiral_call(int nlhs, mxArray* plhs[], Inputs args);
void frames_call(int nlhs, mxArray* plhs[], Inputs args);
void describe_call(int nlhs, mxArray* plhs[], Inputs args);
void save_call(int nlhs, mxArray* plhs[], Inputs args);
void write_call(int nlhs, mxArray* plhs[], Inputs args);
void parameters_call(int nlhs, mxArray* plhs[], Inputs args);

// The files written, a struct per frame: file, sha256, min, max.
mxArray* frame_summaries(const std::vector<FrameRecord>& records);

// At most `most` results; throws kestravel:badCall.
void check_outputs(std::string_view function, int nlhs, int most);

} // namespace kestravel::mex
