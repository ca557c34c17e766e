#include "grating/spiral/calibration.hpp"

#include "grating/rounded_math.hpp"
#include "grating/spiral/lut_file.hpp"
#include "grating/spiral/refusal.hpp"

#include <algorithm>
#include <array>
#include <thread>

namespace kestravel {
namespace {

// The 16 x 16 Bayer matrix, [row][column]: each doubling puts 4 B(i mod n, j mod n) plus the
// 2 x 2 pattern {0, 2; 3, 1} of the quadrant.
constexpr std::array<std::array<std::uint8_t, 16>, 16> bayer_matrix() {
    std::array<std::array<std::uint8_t, 16>, 16> b{};
    constexpr int corner[2][2] = {{0, 2}, {3, 1}};
    for (std::size_t n = 1; n < 16; n *= 2)
        for (std::size_t row = 2 * n; row-- > 0;)
            for (std::size_t column = 2 * n; column-- > 0;)
                b[row][column] = static_cast<std::uint8_t>(4 * b[row % n][column % n] +
                                                           corner[row / n][column / n]);
    return b;
}
constexpr auto bayer = bayer_matrix();

// splitmix64's finaliser: every bit of the result depends on every bit of z.
constexpr std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::vector<double> linear_luminance(int bits) {
    const std::uint32_t top = (1u << bits) - 1;
    std::vector<double> luminance(top + 1);
    for (std::uint32_t d = 0; d <= top; ++d)
        luminance[d] = static_cast<double>(d) / top;
    return luminance;
}

void check_request(const CalibrationRequest& request, int bits) {
    if (request.lut && request.gamma)
        refuse("gamma", RefusalKind::Conflict, "{gamma} and {lut} cannot be used together");
    if (request.pseudogray && request.colours)
        refuse("colours", RefusalKind::Conflict,
               "{colours} and {pseudogray} cannot be used together");
    if (request.pseudogray && bits != 8)
        refuse("pseudogray", RefusalKind::Conflict,
               "{pseudogray} writes 8 bits per channel, not " + std::to_string(bits));
}

// Each channel's luminance per level: the table's three columns, or the grey table split by the
// standard (ITU-R BT.709) weights of red, green and blue.
std::vector<std::array<double, 3>>
channel_luminance(const std::vector<double>& grey,
                  const std::vector<std::array<double, 3>>& columns) {
    if (!columns.empty()) return columns;
    constexpr std::array<double, 3> weights = {0.2126, 0.7152, 0.0722};
    std::vector<std::array<double, 3>> channels(grey.size());
    for (std::size_t d = 0; d < grey.size(); ++d)
        for (std::size_t c = 0; c < 3; ++c)
            channels[d][c] = weights[c] * grey[d];
    return channels;
}

// The ways of lifting some of a grey level's channels one level (R, G, B); all three is the next
// grey level. Ordered by the standard weights, so that equal luminances keep this order.
constexpr std::uint8_t lifts[7][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1},
                                      {0, 1, 0}, {0, 1, 1}, {1, 1, 0}};

} // namespace

PseudograyPalette pseudogray_palette(const std::vector<std::array<double, 3>>& channels) {
    PseudograyPalette palette;
    const auto luminance = [&](const std::array<std::uint8_t, 3>& rgb) {
        return channels[rgb[0]][0] + channels[rgb[1]][1] + channels[rgb[2]][2];
    };
    for (std::size_t d = 0; d + 1 < channels.size(); ++d) {
        std::array<std::array<std::uint8_t, 3>, 7> colours{};
        for (std::size_t k = 0; k < 7; ++k)
            for (std::size_t c = 0; c < 3; ++c)
                colours[k][c] = static_cast<std::uint8_t>(d + lifts[k][c]);
        // Between grey d and grey d + 1, as every channel is non-decreasing.
        std::stable_sort(colours.begin(), colours.end(),
                         [&](const auto& x, const auto& y) { return luminance(x) < luminance(y); });
        for (const auto& colour : colours) {
            palette.rgb.push_back(colour);
            palette.luminance.push_back(luminance(colour));
        }
    }
    const auto top = static_cast<std::uint8_t>(channels.size() - 1);
    palette.rgb.push_back({top, top, top});
    palette.luminance.push_back(luminance(palette.rgb.back()));
    return palette;
}

namespace {} // namespace

double ordered_threshold(std::int32_t i, std::int32_t j) {
    return bayer[static_cast<std::size_t>(j) % 16][static_cast<std::size_t>(i) % 16] / 256.0;
}

double noise_threshold(std::uint64_t seed, std::int32_t i, std::int32_t j, std::int32_t frame) {
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15u;
    std::uint64_t h = mix(seed + golden);
    for (const std::int32_t x : {i, j, frame})
        h = mix(h + golden + static_cast<std::uint32_t>(x));
    return static_cast<double>(h >> 11) * 0x1p-53;
}

std::vector<double> gamma_luminance(const GammaLaw& law, int bits) {
    const std::uint32_t top = (1u << bits) - 1;
    std::vector<double> luminance(top + 1);
    const double span = law.lmax - law.lmin;
    for (std::uint32_t d = 0; d <= top; ++d) {
        // (d / top)^G correctly rounded at each step, so the table is the same on every machine.
        double power = d == top ? 1.0 : 0.0;
        if (d > 0 && d < top) {
            const extended ratio = static_cast<extended>(d) / top;
            power = static_cast<double>(rounded::exp(law.gamma * rounded::ln(ratio)));
        }
        luminance[d] = law.lmin + span * power;
    }
    return luminance;
}

Calibration::Calibration(const CalibrationRequest& request, int bits) : request_(request) {
    check_request(request, bits);
    std::vector<std::array<double, 3>> columns;
    if (request.lut) {
        LuminanceFile file = read_luminance_file(*request.lut, std::size_t{1} << bits);
        luminance_ = std::move(file.luminance);
        columns = std::move(file.channels);
        lut_sha256_ = std::move(file.sha256);
    } else if (request.gamma) {
        luminance_ = gamma_luminance(*request.gamma, bits);
    } else {
        luminance_ = linear_luminance(bits);
    }
    if (request.pseudogray) {
        PseudograyPalette palette = pseudogray_palette(channel_luminance(luminance_, columns));
        luminance_ = std::move(palette.luminance);
        rgb_ = std::move(palette.rgb);
    }
    if (request.colours) {
        // Each channel from its own column, or every channel from the grey table.
        for (std::size_t c = 0; c < 3; ++c) {
            std::vector<double> channel = luminance_;
            if (!columns.empty())
                for (std::size_t d = 0; d < channel.size(); ++d)
                    channel[d] = columns[d][c];
            channels_.push_back(Calibration(std::move(channel)));
        }
    }
    index_table();
}

Calibration::Calibration(std::vector<double> luminance) : luminance_(std::move(luminance)) {
    index_table();
}

void Calibration::index_table() {
    // Twice as many buckets as levels: a few levels each, but where the display is flat.
    const std::size_t buckets = 2 * luminance_.size();
    const double low = luminance_.front();
    bucket_scale_ = static_cast<double>(buckets) / (luminance_.back() - low);
    first_above_.resize(buckets + 2);
    for (std::size_t b = 0; b < first_above_.size(); ++b)
        first_above_[b] = static_cast<std::uint32_t>(
            std::upper_bound(luminance_.begin(), luminance_.end(),
                             low + static_cast<double>(b) / bucket_scale_) -
            luminance_.begin());
}

// The first level whose luminance is above y: searched among the levels of y's bucket and its
// neighbours, and checked, so that it is std::upper_bound's answer whatever the bucket's rounding.
std::size_t Calibration::upper_bound(double y) const {
    const std::vector<double>& l = luminance_;
    const double at = (y - l.front()) * bucket_scale_;
    if (at >= 1 && at < static_cast<double>(first_above_.size() - 2)) {
        const auto b = static_cast<std::size_t>(at);
        const auto from = l.begin() + first_above_[b - 1];
        const auto to = l.begin() + first_above_[b + 1];
        const auto r = static_cast<std::size_t>(std::upper_bound(from, to, y) - l.begin());
        if ((r == 0 || l[r - 1] <= y) && (r == l.size() || l[r] > y)) return r;
    }
    return static_cast<std::size_t>(std::upper_bound(l.begin(), l.end(), y) - l.begin());
}

// The level of v: the doubles here are IEEE operations on v and the table, each rounded once,
// and v is the same double on every machine and kernel, so the level is too.
std::uint32_t Calibration::level(double v, double threshold) const {
    const std::vector<double>& l = luminance_;
    const double y = l.front() + std::clamp(v, 0.0, 1.0) * (l.back() - l.front());
    const std::size_t above = upper_bound(y);
    const auto lo = static_cast<std::uint32_t>(above == 0 ? 0 : above - 1);
    if (above == l.size()) return lo;
    const double q = (y - l[lo]) / (l[lo + 1] - l[lo]);
    return lo + (threshold < q ? 1 : 0);
}

std::uint32_t Calibration::nearest_level(double v) const {
    const std::vector<double>& l = luminance_;
    const double y = l.front() + std::clamp(v, 0.0, 1.0) * (l.back() - l.front());
    const std::size_t above = upper_bound(y);
    const std::size_t below = above == 0 ? 0 : above - 1;
    if (above < l.size() && y - l[below] > l[above] - y) return static_cast<std::uint32_t>(above);
    // The lowest level of the luminance below Y: ties go to the lower level.
    if (below == 0 || l[below - 1] != l[below]) return static_cast<std::uint32_t>(below);
    return static_cast<std::uint32_t>(std::lower_bound(l.begin(), l.end(), l[below]) - l.begin());
}

template <typename T>
void Calibration::levels_of(std::span<const double> values, std::int32_t first_row,
                            std::int32_t width, std::int32_t frame, std::span<T> out,
                            std::vector<std::uint64_t>& counts) const {
    counts.resize(luminance_.size());
    // Whole rows to each thread; the counts are added afterwards, in any order (integers).
    const auto w = static_cast<std::size_t>(width);
    const std::size_t rows = values.size() / w;
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    if (threads == 1 || values.size() < (std::size_t{1} << 16)) {
        levels_in(values, first_row, width, frame, out, counts);
        return;
    }
    std::vector<std::vector<std::uint64_t>> part_counts(threads);
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < threads; ++t) {
        const std::size_t from = rows * t / threads * w;
        const std::size_t to = rows * (t + 1) / threads * w;
        part_counts[t].resize(luminance_.size());
        running.emplace_back([&, t, from, to] {
            const auto c = static_cast<std::size_t>(channels());
            levels_in(values.subspan(from, to - from),
                      first_row + static_cast<std::int32_t>(from / w), width, frame,
                      out.subspan(from * c, (to - from) * c), part_counts[t]);
        });
    }
    for (std::thread& thread : running)
        thread.join();
    for (const auto& part : part_counts)
        for (std::size_t d = 0; d < part.size(); ++d)
            counts[d] += part[d];
}

template <typename T>
void Calibration::levels_in(std::span<const double> values, std::int32_t first_row,
                            std::int32_t width, std::int32_t frame, std::span<T> out,
                            std::vector<std::uint64_t>& counts) const {
    const auto& dither = request_.dither;
    for (std::size_t at = 0; at < values.size(); ++at) {
        const auto i = static_cast<std::int32_t>(at % static_cast<std::size_t>(width));
        const auto j = first_row + static_cast<std::int32_t>(at / static_cast<std::size_t>(width));
        const double t = !dither ? 0
                         : dither->kind == DitherKind::Ordered
                             ? ordered_threshold(i, j)
                             : noise_threshold(dither->seed, i, j, frame);
        if (!channels_.empty()) {
            const Colours& colours = *request_.colours;
            for (std::size_t c = 0; c < 3; ++c) {
                const double x = colours[0][c] + values[at] * (colours[1][c] - colours[0][c]);
                out[3 * at + c] = static_cast<T>(dither ? channels_[c].level(x, t)
                                                        : channels_[c].nearest_level(x));
            }
            continue;
        }
        const std::uint32_t d = dither ? level(values[at], t) : nearest_level(values[at]);
        if (rgb_.empty()) {
            out[at] = static_cast<T>(d);
        } else {
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * at + c] = static_cast<T>(rgb_[d][c]);
        }
        ++counts[d];
    }
}

void Calibration::levels(std::span<const double> values, std::int32_t first_row, std::int32_t width,
                         std::int32_t frame, std::span<std::uint8_t> out,
                         std::vector<std::uint64_t>& counts) const {
    levels_of(values, first_row, width, frame, out, counts);
}

void Calibration::levels(std::span<const double> values, std::int32_t first_row, std::int32_t width,
                         std::int32_t frame, std::span<std::uint16_t> out,
                         std::vector<std::uint64_t>& counts) const {
    levels_of(values, first_row, width, frame, out, counts);
}

double Calibration::mean_luminance(const std::vector<std::uint64_t>& counts) const {
    double sum = 0;
    std::uint64_t total = 0;
    for (std::size_t d = 0; d < counts.size(); ++d) {
        sum += static_cast<double>(counts[d]) * luminance_[d];
        total += counts[d];
    }
    return total == 0 ? 0.0 : sum / static_cast<double>(total);
}

} // namespace kestravel
