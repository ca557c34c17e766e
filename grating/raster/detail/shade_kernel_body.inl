// The body shared by the per-instruction-set kernels. Each kernel file includes it inside an
// anonymous namespace after defining its vector operations V, so no inline code compiled for a
// wider instruction set can be picked by the linker for a narrower one. Include nothing here.
//
// V provides: width, vec, mask, set1, load, store, add, sub, mul, div, sqrt, abs, min, max,
// sin, cos, atan, log, round (to nearest), lt, le, eq, both, either, select(m, a, b) (a where m),
// any(m), bits(m), store_u8, store_u16, store_f32.
//
// Every operation rounds once, exactly as the error bound in shade_plan.cpp assumes (no
// contraction: the project builds with -ffp-contract=off and writes no FMA).

template <class V>
[[gnu::always_inline]] inline std::size_t
finish_vector(const FinishRow& row, std::size_t i, typename V::vec sum, typename V::vec error,
              const typename V::vec* outside, std::size_t doubtful);

// With `finish` (one sample per pixel), each vector of values goes straight to the finishing
// step instead of through the sum and error rows: one pass, the same arithmetic (the sum of one
// sample is that sample, and its mean times the exact 1 / 1 is the same double). Returns the
// number of doubtful pixels written to finish->doubtful.
// Mirror: row.mirror_sum is set (compiled apart, so the common case carries none of it).
template <class V, bool Mirror = false>
std::size_t sample_row_body(const SampleRow& row, const FinishRow* finish = nullptr) {
    using vec = typename V::vec;
    using mask = typename V::mask;
    const ShadeConstants& c = *row.constants;
    const vec zero = V::set1(0.0);
    const vec one = V::set1(1.0);
    const vec half = V::set1(0.5);
    const vec pi = V::set1(3.141592653589793);
    const vec y = V::set1(row.y);
    const vec y2 = V::mul(y, y);
    // The definition's two angles on the vertical axis.
    const vec axis_angle = V::set1(row.y > 0 ? 1.5707963267948966 : 4.71238898038469);
    const vec log_a = V::set1(c.log_a);
    const vec inv_k = V::set1(c.inv_k);
    const vec inv_a = V::set1(c.inv_a);
    const vec turns = V::set1(c.turns);
    const vec phase0 = V::set1(c.phase0);
    const vec mean = V::set1(c.mean);
    const vec contrast = V::set1(c.contrast);
    const vec background = V::set1(c.background);
    const vec floor = V::set1(c.radius_floor);
    const vec infinity = V::set1(__builtin_inf());
    const vec inv_two_pi = V::set1(0x1.45f306dc9c883p-3);
    const vec two_pi_1 = V::set1(0x1.921fb548p+2);
    const vec two_pi_2 = V::set1(-0x1.de973dc8p-29);
    const vec two_pi_3 = V::set1(-0x1.9d9cceba3f91fp-60);
    const bool needs_angle = c.turns != 0;

    // A sample surely outside the window (w exactly 0 in the plain code) has v = b exactly.
    const double clipped_background = c.clip ? (c.background < 0   ? 0.0
                                                : c.background > 1 ? 1.0
                                                                   : c.background)
                                             : c.background;
    constexpr unsigned all_lanes = (1u << V::width) - 1u;

    // In blocks, stage by stage (radius, angle, logarithm, phase, sine, value): each stage's
    // loop keeps few values live across the library calls, and independent calls overlap.
    constexpr std::size_t block = 64;
    alignas(64) double radius[block], angle[block], log_radius[block], phase[block], sine[block];
    bool skip[block / V::width];
    const bool logarithmic = c.phase == ShadeConstants::Phase::Logarithmic;
    // The tables hold r = 0 (with NaN as angle and log radius) or r >= 1. Where the phase reads
    // either NaN and no window reads r, the centre's psi is NaN (so its pixel is recomputed) and
    // no other sample is near the radius floor: the radius table need not be read at all.
    const bool radius_unused = !row.x && c.edge_count == 0 &&
                               c.phase != ShadeConstants::Phase::Archimedean &&
                               (logarithmic || needs_angle);
    if (radius_unused)
        for (std::size_t k = 0; k < block / V::width; ++k)
            skip[k] = false;
    std::size_t doubtful = 0;
    for (std::size_t first = 0; first < row.count; first += block) {
        const std::size_t count = row.count - first < block ? row.count - first : block;
        const std::size_t vectors = count / V::width;

        // Radius, and the vectors wholly outside the window (there v = b exactly).
        for (std::size_t k = 0; k < vectors && !radius_unused; ++k) {
            const std::size_t o = k * V::width;
            vec r;
            if (row.x) {
                const vec x = V::load(row.x + first + o);
                r = V::sqrt(V::add(V::mul(x, x), y2));
            } else {
                r = V::load(row.radius + first + o);
            }
            V::store(radius + o, r);
            mask beyond = V::lt(one, zero);
            for (int e = 0; e < c.edge_count; ++e) {
                const ShadeConstants::Edge& edge = c.edges[e];
                const vec t = V::mul(V::sub(r, V::set1(edge.start)), V::set1(edge.scale));
                beyond = V::either(beyond, V::lt(V::set1(edge.beyond), t));
            }
            skip[k] = c.edge_count > 0 && V::bits(beyond) == all_lanes;
        }

        const double* angles = row.x ? angle : row.angle + first;
        const double* logs = row.x ? log_radius : row.log_radius + first;
        if (row.x && needs_angle) {
            for (std::size_t k = 0; k < vectors; ++k) {
                if (skip[k]) continue;
                const std::size_t o = k * V::width;
                const vec x = V::load(row.x + first + o);
                const vec base = V::atan(V::div(y, x));
                vec theta = V::select(V::lt(x, zero), V::add(base, pi), base);
                theta = V::select(V::eq(x, zero), axis_angle, theta);
                V::store(angle + o, theta);
            }
        }
        if (row.x && logarithmic) {
            for (std::size_t k = 0; k < vectors; ++k)
                if (!skip[k])
                    V::store(log_radius + k * V::width, V::log(V::load(radius + k * V::width)));
        }

        for (std::size_t k = 0; k < vectors; ++k) {
            if (skip[k]) continue;
            const std::size_t o = k * V::width;
            const vec theta = needs_angle ? V::load(angles + o) : zero;
            vec psi;
            switch (c.phase) {
            case ShadeConstants::Phase::Logarithmic:
                psi = V::add(
                    V::add(V::mul(V::sub(V::load(logs + o), log_a), inv_k), V::mul(turns, theta)),
                    phase0);
                break;
            case ShadeConstants::Phase::Archimedean:
                psi = V::add(V::add(V::mul(V::load(radius + o), inv_a), V::mul(turns, theta)),
                             phase0);
                break;
            default:
                psi = V::add(V::mul(turns, theta), phase0);
                break;
            }
            if (c.reduce) {
                // psi - m 2 pi in three parts: m C1 and m C2 are exact (|m| <= 2^22, 30-bit
                // parts), and so is the first difference (Sterbenz).
                const vec turn_count = V::round(V::mul(psi, inv_two_pi));
                psi =
                    V::sub(V::sub(psi, V::mul(turn_count, two_pi_1)), V::mul(turn_count, two_pi_2));
                psi = V::sub(psi, V::mul(turn_count, two_pi_3));
            }
            V::store(phase + o, psi);
        }
        for (std::size_t k = 0; k < vectors; ++k)
            if (!skip[k]) V::store(sine + k * V::width, V::sin(V::load(phase + k * V::width)));

        for (std::size_t k = 0; k < vectors; ++k) {
            const std::size_t o = k * V::width;
            const std::size_t i = first + o;
            vec v, error = zero, outside = zero;
            vec mirrored = zero; // the value of the sample point-mirrored through the centre
            if (skip[k]) {
                v = V::set1(clipped_background);
                mirrored = v;
                outside = one;
            } else {
                const vec r = radius_unused ? infinity : V::load(radius + o);
                const vec s = V::load(sine + o);
                const vec luminance = V::mul(mean, V::add(one, V::mul(contrast, s)));
                // There psi gains n pi: the sine is the same, or negated for odd n (exactly).
                const vec mirrored_luminance =
                    Mirror && row.mirror_odd
                        ? V::mul(mean, V::add(one, V::mul(contrast, V::sub(zero, s))))
                        : luminance;
                // Near the centre the plain code decides (L is 0 there, ln r loses its footing).
                error = V::select(V::lt(r, floor), infinity, zero);
                v = luminance;
                mirrored = mirrored_luminance;
                if (c.edge_count > 0) {
                    vec w = one;
                    mask beyond = V::lt(one, zero);
                    for (int e = 0; e < c.edge_count; ++e) {
                        const ShadeConstants::Edge& edge = c.edges[e];
                        const vec t = V::mul(V::sub(r, V::set1(edge.start)), V::set1(edge.scale));
                        beyond = V::either(beyond, V::lt(V::set1(edge.beyond), t));
                        const vec margin = V::set1(edge.margin);
                        const vec step = V::select(V::lt(t, zero), one, zero);
                        if (edge.hard) {
                            const mask near = V::le(V::abs(t), margin);
                            if (V::any(near))
                                error = V::add(error, V::select(near, infinity, zero));
                            w = V::mul(w, step);
                            continue;
                        }
                        const mask band =
                            V::both(V::lt(V::sub(zero, margin), t), V::lt(t, V::add(pi, margin)));
                        if (V::any(band)) {
                            const vec clamped = V::min(V::max(t, zero), pi);
                            const vec cosine = V::mul(half, V::add(one, V::cos(clamped)));
                            w = V::mul(w, V::select(band, cosine, step));
                            error = V::add(error, V::select(band, V::set1(edge.error), zero));
                        } else {
                            w = V::mul(w, step);
                        }
                    }
                    const vec rest = V::mul(V::sub(one, w), background);
                    v = V::add(V::mul(w, luminance), rest);
                    // Exactly b where surely outside (also where L is NaN at the centre).
                    v = V::select(beyond, V::set1(clipped_background), v);
                    if constexpr (Mirror) {
                        mirrored = V::add(V::mul(w, mirrored_luminance), rest);
                        mirrored = V::select(beyond, V::set1(clipped_background), mirrored);
                    }
                    error = V::select(beyond, zero, error);
                    outside = V::select(beyond, one, zero);
                }
                if (c.clip) {
                    v = V::min(V::max(v, zero), one);
                    if constexpr (Mirror) mirrored = V::min(V::max(mirrored, zero), one);
                }
            }
            if constexpr (Mirror) {
                // The same radius: the same windows, error and outside count.
                if (row.first) {
                    V::store(row.mirror_sum + i, mirrored);
                    V::store(row.mirror_error + i, error);
                    if (row.outside) V::store(row.mirror_outside + i, outside);
                } else {
                    V::store(row.mirror_sum + i, V::add(V::load(row.mirror_sum + i), mirrored));
                    V::store(row.mirror_error + i, V::add(V::load(row.mirror_error + i), error));
                    if (row.outside)
                        V::store(row.mirror_outside + i,
                                 V::add(V::load(row.mirror_outside + i), outside));
                }
            }
            if (finish) {
                doubtful = finish_vector<V>(*finish, i, v, error,
                                            c.edge_count > 0 ? &outside : nullptr, doubtful);
            } else if (row.first) {
                V::store(row.sum + i, v);
                V::store(row.error + i, error);
                if (row.outside) V::store(row.outside + i, outside);
            } else {
                V::store(row.sum + i, V::add(V::load(row.sum + i), v));
                V::store(row.error + i, V::add(V::load(row.error + i), error));
                if (row.outside)
                    V::store(row.outside + i, V::add(V::load(row.outside + i), outside));
            }
        }
    }
    return doubtful;
}

template <class V>
[[gnu::always_inline]] inline std::size_t
finish_vector(const FinishRow& row, std::size_t i, typename V::vec sum, typename V::vec error,
              const typename V::vec* outside, std::size_t doubtful) {
    using vec = typename V::vec;
    const vec samples = V::set1(row.samples);
    // For S = 1, 2, 4, 8, 16 the reciprocal of S^2 is exact, and the product equals the quotient.
    const bool by_inverse = (row.samples_bits & (row.samples_bits - 1)) == 0;
    const vec inverse = V::set1(1.0 / row.samples);
    const vec top = V::set1(row.top);
    const vec half = V::set1(0.5);
    // A float is trusted where the bound is below a quarter of its ulp (2^-24 |v| at least).
    const vec float_margin = V::set1(0x1p26);
    vec value = V::mul(by_inverse ? V::mul(sum, inverse) : V::div(sum, samples), top);
    vec bound = V::add(V::set1(row.base_bound), V::mul(error, V::set1(row.error_scale)));
    unsigned background_lanes = 0;
    if (outside) {
        const auto all_outside = V::eq(*outside, samples);
        background_lanes = V::bits(all_outside);
        value = V::select(all_outside, V::set1(row.background_value), value);
        bound = V::select(all_outside, V::set1(0.0), bound);
    }
    unsigned trusted;
    if (row.format == FinishRow::Format::F32) {
        V::store_f32(static_cast<float*>(row.out) + i, value);
        trusted = V::bits(V::lt(V::mul(bound, float_margin), V::abs(value)));
    } else {
        const vec rounded = V::round(value);
        if (row.format == FinishRow::Format::U8)
            V::store_u8(static_cast<std::uint8_t*>(row.out) + i, rounded);
        else
            V::store_u16(static_cast<std::uint16_t*>(row.out) + i, rounded);
        trusted = V::bits(V::lt(V::add(V::abs(V::sub(value, rounded)), bound), half));
    }
    trusted |= background_lanes;
    constexpr unsigned all_lanes = (1u << V::width) - 1u;
    if (trusted != all_lanes) {
        for (unsigned lane = 0; lane < V::width; ++lane)
            if (((trusted >> lane) & 1u) == 0)
                row.doubtful[doubtful++] = static_cast<std::uint32_t>(i + lane);
    }
    return doubtful;
}

template <class V> std::size_t finish_row_body(const FinishRow& row) {
    std::size_t doubtful = 0;
    for (std::size_t i = 0; i < row.count; i += V::width) {
        const typename V::vec outside = row.outside ? V::load(row.outside + i) : V::set1(0.0);
        doubtful = finish_vector<V>(row, i, V::load(row.sum + i), V::load(row.error + i),
                                    row.outside ? &outside : nullptr, doubtful);
    }
    return doubtful;
}

// The cached tables' case with no window (the classic draw): sample_row_body and finish_vector
// for one sample per pixel, stripped to what this case needs, with every constant in a register.
// The same operations in the same order, so the same values.
template <class V> std::size_t table_row_body(const SampleRow& row, const FinishRow& f) {
    using vec = typename V::vec;
    const ShadeConstants& c = *row.constants;
    const vec zero = V::set1(0.0);
    const vec one = V::set1(1.0);
    const vec log_a = V::set1(c.log_a);
    const vec inv_k = V::set1(c.inv_k);
    const vec inv_a = V::set1(c.inv_a);
    const vec turns = V::set1(c.turns);
    const vec phase0 = V::set1(c.phase0);
    const vec mean = V::set1(c.mean);
    const vec contrast = V::set1(c.contrast);
    const vec floor = V::set1(c.radius_floor);
    const vec infinity = V::set1(__builtin_inf());
    const vec inv_two_pi = V::set1(0x1.45f306dc9c883p-3);
    const vec two_pi_1 = V::set1(0x1.921fb548p+2);
    const vec two_pi_2 = V::set1(-0x1.de973dc8p-29);
    const vec two_pi_3 = V::set1(-0x1.9d9cceba3f91fp-60);
    const vec top = V::set1(f.top);
    const vec base_bound = V::set1(f.base_bound);
    const vec error_scale = V::set1(f.error_scale);
    const vec half = V::set1(0.5);
    const vec float_margin = V::set1(0x1p26);
    const bool needs_angle = c.turns != 0;
    const bool reduce = c.reduce;
    const bool clip = c.clip;
    const ShadeConstants::Phase kind = c.phase;
    // See sample_row_body: the centre's phase is NaN where the phase reads the log or the angle.
    const bool radius_unused = kind != ShadeConstants::Phase::Archimedean &&
                               (kind == ShadeConstants::Phase::Logarithmic || needs_angle);
    const FinishRow::Format format = f.format;
    void* const out = f.out;
    std::uint32_t* const list = f.doubtful;
    constexpr unsigned all_lanes = (1u << V::width) - 1u;

    constexpr std::size_t block = 64;
    alignas(64) double phase[block], sine[block];
    std::size_t doubtful = 0;
    for (std::size_t first = 0; first < row.count; first += block) {
        const std::size_t count = row.count - first < block ? row.count - first : block;
        for (std::size_t o = 0; o < count; o += V::width) {
            const std::size_t i = first + o;
            const vec theta = needs_angle ? V::load(row.angle + i) : zero;
            vec psi;
            if (kind == ShadeConstants::Phase::Logarithmic)
                psi = V::add(V::add(V::mul(V::sub(V::load(row.log_radius + i), log_a), inv_k),
                                    V::mul(turns, theta)),
                             phase0);
            else if (kind == ShadeConstants::Phase::Archimedean)
                psi = V::add(V::add(V::mul(V::load(row.radius + i), inv_a), V::mul(turns, theta)),
                             phase0);
            else
                psi = V::add(V::mul(turns, theta), phase0);
            if (reduce) {
                const vec turn_count = V::round(V::mul(psi, inv_two_pi));
                psi =
                    V::sub(V::sub(psi, V::mul(turn_count, two_pi_1)), V::mul(turn_count, two_pi_2));
                psi = V::sub(psi, V::mul(turn_count, two_pi_3));
            }
            V::store(phase + o, psi);
        }
        for (std::size_t o = 0; o < count; o += V::width)
            V::store(sine + o, V::sin(V::load(phase + o)));
        for (std::size_t o = 0; o < count; o += V::width) {
            const std::size_t i = first + o;
            vec v = V::mul(mean, V::add(one, V::mul(contrast, V::load(sine + o))));
            vec bound = base_bound;
            if (!radius_unused) {
                const vec error = V::select(V::lt(V::load(row.radius + i), floor), infinity, zero);
                bound = V::add(base_bound, V::mul(error, error_scale));
            }
            if (clip) v = V::min(V::max(v, zero), one);
            const vec value = V::mul(v, top); // the mean of one sample is itself
            unsigned trusted;
            if (format == FinishRow::Format::F32) {
                V::store_f32(static_cast<float*>(out) + i, value);
                trusted = V::bits(V::lt(V::mul(bound, float_margin), V::abs(value)));
            } else {
                const vec rounded = V::round(value);
                if (format == FinishRow::Format::U8)
                    V::store_u8(static_cast<std::uint8_t*>(out) + i, rounded);
                else
                    V::store_u16(static_cast<std::uint16_t*>(out) + i, rounded);
                trusted = V::bits(V::lt(V::add(V::abs(V::sub(value, rounded)), bound), half));
            }
            if (trusted != all_lanes) {
                for (unsigned lane = 0; lane < V::width; ++lane)
                    if (((trusted >> lane) & 1u) == 0)
                        list[doubtful++] = static_cast<std::uint32_t>(i + lane);
            }
        }
    }
    return doubtful;
}
