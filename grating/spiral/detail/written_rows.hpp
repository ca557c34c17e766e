#pragma once
// Rows of a frame as its file holds them: the raster's values; with a calibration, its levels
// (channels() a pixel); with two colours and no calibration, each pixel's R, G, B. The writer's
// bands and a frame drawn in memory (StimulusWriter::frame_values) both come from here.

#include "grating/spiral/calibration.hpp"
#include "grating/spiral/model.hpp"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace kestravel {

// `out` holds rows x width x (channels) values; `drawn` room for rows x width doubles when
// there is a calibration or two colours. Adds to `counts` the calibrated levels written.
template <typename T>
void written_rows(const SpiralModel& model, const Calibration* calibration, const Colours* colours,
                  std::int32_t frame, std::int32_t first, std::int32_t rows, std::span<T> out,
                  double* drawn, std::vector<std::uint64_t>& counts, const std::atomic<int>* stop);

} // namespace kestravel
