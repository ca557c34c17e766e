#pragma once
// A display's luminance per output level, and the rule that turns the model's value v into a
// level: v asks for Y = L(0) + v (L(max) - L(0)). Without dithering the level is the one whose L
// is nearest Y (ties to the lower level); with it, the highest level lo with L(lo) <= Y, plus one
// where the threshold t(i, j, frame) is below q = (Y - L(lo)) / (L(lo + 1) - L(lo)).

#include "grating/spiral/calibration_request.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestravel {

class Calibration {
  public:
    // The table the request gives for `bits`-bit levels: the --lut file read (refused, naming
    // the file and its line, when it is unfit), the gamma law, or a linear display. Throws
    // Refused.
    Calibration(const CalibrationRequest& request, int bits);

    const std::vector<double>& luminance() const { return luminance_; }
    const std::string& lut_sha256() const { return lut_sha256_; } // "" without a file
    const CalibrationRequest& request() const { return request_; }
    // 3 with --pseudogray: a level is then an entry of the palette, written as its R, G, B.
    int channels() const { return rgb_.empty() && channels_.empty() ? 1 : 3; }
    // Whether counts hold the file's levels, whose mean luminance the record gives: not for two
    // colours, whose channels are counted nowhere.
    bool counts_levels() const { return channels_.empty(); }

    // The levels of `values` (rows of `width` from row `first_row` of frame `frame`), channels()
    // values each; adds one to counts[level] for each.
    void levels(std::span<const double> values, std::int32_t first_row, std::int32_t width,
                std::int32_t frame, std::span<std::uint8_t> out,
                std::vector<std::uint64_t>& counts) const;
    void levels(std::span<const double> values, std::int32_t first_row, std::int32_t width,
                std::int32_t frame, std::span<std::uint16_t> out,
                std::vector<std::uint64_t>& counts) const;

    // The mean luminance of the levels counted, summed level by level in doubles.
    double mean_luminance(const std::vector<std::uint64_t>& counts) const;

  private:
    explicit Calibration(std::vector<double> luminance); // one channel's table
    void index_table();
    template <typename T>
    void levels_of(std::span<const double> values, std::int32_t first_row, std::int32_t width,
                   std::int32_t frame, std::span<T> out, std::vector<std::uint64_t>& counts) const;
    template <typename T>
    void levels_in(std::span<const double> values, std::int32_t first_row, std::int32_t width,
                   std::int32_t frame, std::span<T> out, std::vector<std::uint64_t>& counts) const;
    std::size_t upper_bound(double y) const;
    std::uint32_t level(double v, double threshold) const;
    std::uint32_t nearest_level(double v) const;

    CalibrationRequest request_;
    std::vector<double> luminance_;
    std::vector<std::array<std::uint8_t, 3>> rgb_; // with --pseudogray, per entry of luminance_
    std::vector<Calibration> channels_;            // with --colours: R, G and B's tables
    std::string lut_sha256_;
    // Where the search for a luminance starts: first_above_[b] is the first level above the
    // luminance at the left edge of bucket b of equal buckets over [L(0), L(max)].
    std::vector<std::uint32_t> first_above_;
    double bucket_scale_ = 0;
};

// The dithering thresholds in [0, 1): the 16 x 16 Bayer matrix's entry / 256 at (i mod 16,
// j mod 16), or a hash of (seed, i, j, frame) to 53 bits. i is the column, j the row.
double ordered_threshold(std::int32_t i, std::int32_t j);
double noise_threshold(std::uint64_t seed, std::int32_t i, std::int32_t j, std::int32_t frame);

// --pseudogray's colours: for each grey level d below the top, the seven (d + a, d + b, d + c)
// with a, b, c in {0, 1}, not all 1, in order of luminance (R(r) + G(g) + B(b), each channel's
// luminance per level); then the top grey. Non-decreasing, as each channel is.
struct PseudograyPalette {
    std::vector<double> luminance;
    std::vector<std::array<std::uint8_t, 3>> rgb;
};
PseudograyPalette pseudogray_palette(const std::vector<std::array<double, 3>>& channels);

// The gamma law's table for `bits`-bit levels.
std::vector<double> gamma_luminance(const GammaLaw& law, int bits);

} // namespace kestravel
