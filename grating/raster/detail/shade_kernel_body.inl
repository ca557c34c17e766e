// The body shared by the per-instruction-set kernels. Each kernel file includes it inside an
// anonymous namespace after defining its vector operations V, so no inline code compiled for a
// wider instruction set can be picked by the linker for a narrower one. Include nothing here.
//
// V provides: width, vec, mask, set1, load, store, add, sub, mul, div, sqrt, abs, min, max,
// sin, cos, sincos(x, sine, cosine), atan, log, exp, round (to nearest), rounds_any (whether
// round takes every double, and floor is there; else round holds 32-bit integers only), lt, le, eq,
// both, either, select(m, a, b) (a where m), any(m), bits(m), store_u8, store_u16, store_f32.
//
// Every operation rounds once, exactly as the error bound in shade_plan.cpp assumes (no
// contraction: the project builds with -ffp-contract=off and writes no FMA).

#include "grating/raster/detail/shade_profile.inl"

// The helpers below are the only place where the phase, its reduction and the trust test are
// written: sample_row_body and table_row_body both call them, so they compute the same values.

// The tables hold r = 0 (with NaN as angle and log radius) or r >= 1. Where the phase reads
// either NaN, the centre's psi is NaN (so its pixel is recomputed) and no other sample is near
// the radius floor: without a window reading r, the radius need not be read at all.
inline bool centre_phase_is_nan(const ShadeConstants& c) {
    return c.phase != PhaseLaw::Archimedean && (c.phase == PhaseLaw::Logarithmic || c.turns != 0);
}

// The phase's constants, broadcast once per row.
template <class V> struct PhaseTerms {
    using vec = typename V::vec;
    explicit PhaseTerms(const ShadeConstants& c)
        : kind(c.phase), needs_angle(c.turns != 0), reduce(c.reduce), zero(V::set1(0.0)),
          log_a(V::set1(c.log_a)), inv_k(V::set1(c.inv_k)), inv_a(V::set1(c.inv_a)),
          turns(V::set1(c.turns)), phase0(V::set1(c.phase0)),
          inv_two_pi(V::set1(0x1.45f306dc9c883p-3)), two_pi_1(V::set1(0x1.921fb548p+2)),
          two_pi_2(V::set1(-0x1.de973dc8p-29)), two_pi_3(V::set1(-0x1.9d9cceba3f91fp-60)) {}

    PhaseLaw kind;
    bool needs_angle; // n != 0: the turn term reads the angle
    bool reduce;
    vec zero, log_a, inv_k, inv_a, turns, phase0;
    // 1 / (2 pi), and 2 pi in three parts: C1 and C2 of 30 bits, C3 the rest (to 2^-113).
    vec inv_two_pi, two_pi_1, two_pi_2, two_pi_3;
};

// psi of the samples at [i, i + width) from their log radius, radius and angle, each read only
// where the phase uses it: ln r - ln a, times 1/k (logarithmic) or r times 1/a (Archimedean), plus
// n theta, plus phase0, rounding once per operation in this order (E_psi in shade_plan.cpp).
template <class V>
[[gnu::always_inline]] inline typename V::vec
phase_of(const PhaseTerms<V>& p, const double* log_radius, const double* radius,
         const double* angle, std::size_t i) {
    using vec = typename V::vec;
    const vec theta = p.needs_angle ? V::load(angle + i) : p.zero;
    switch (p.kind) {
    case PhaseLaw::Logarithmic:
        return V::add(V::add(V::mul(V::sub(V::load(log_radius + i), p.log_a), p.inv_k),
                             V::mul(p.turns, theta)),
                      p.phase0);
    case PhaseLaw::Archimedean:
        return V::add(V::add(V::mul(V::load(radius + i), p.inv_a), V::mul(p.turns, theta)),
                      p.phase0);
    default:
        return V::add(V::mul(p.turns, theta), p.phase0);
    }
}

// psi less its nearest whole number m of turns, when the plan asks for it (the sine's fast path
// is |psi| <= 15). psi - m 2 pi in three parts: m C1 and m C2 are exact (|m| <= 2^22, 30-bit
// parts), and so is the first difference (Sterbenz); the plan counts the two later roundings.
template <class V>
[[gnu::always_inline]] inline typename V::vec reduced_by_turns(const PhaseTerms<V>& p,
                                                               typename V::vec psi) {
    if (!p.reduce) return psi;
    const typename V::vec turn_count = V::round(V::mul(psi, p.inv_two_pi));
    psi = V::sub(V::sub(psi, V::mul(turn_count, p.two_pi_1)), V::mul(turn_count, p.two_pi_2));
    return V::sub(psi, V::mul(turn_count, p.two_pi_3));
}

// The turn factor e^(i n theta) = (cos n theta, sin n theta) of samples whose direction from the
// centre is the unit vector (cx, sy): its n-th power by repeated squaring (no angle, no
// arctangent; conjugated for negative n). Each product of complex doubles rounds as the bound in
// shade_plan.cpp counts (turn_products gives their number).
template <class V>
[[gnu::always_inline]] inline void turn_factor(std::int64_t n, typename V::vec cx,
                                               typename V::vec sy, typename V::vec& re,
                                               typename V::vec& im) {
    using vec = typename V::vec;
    std::uint64_t e = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    bool have = false; // the first factor is taken as it is, not multiplied into 1
    re = V::set1(1.0);
    im = V::set1(0.0);
    for (;;) {
        if (e & 1u) {
            if (!have) {
                re = cx;
                im = sy;
                have = true;
            } else {
                const vec r = V::sub(V::mul(re, cx), V::mul(im, sy));
                im = V::add(V::mul(re, sy), V::mul(im, cx));
                re = r;
            }
        }
        e >>= 1;
        if (e == 0) break;
        const vec square_re = V::sub(V::mul(cx, cx), V::mul(sy, sy));
        const vec product = V::mul(cx, sy);
        sy = V::add(product, product);
        cx = square_re;
    }
    if (n < 0) im = V::sub(V::set1(0.0), im);
}

// A sample's luminance L = m (1 + c s) from its sine s.
template <class V>
[[gnu::always_inline]] inline typename V::vec
luminance_of(typename V::vec mean, typename V::vec contrast, typename V::vec s) {
    return V::mul(mean, V::add(V::set1(1.0), V::mul(contrast, s)));
}

// The trust test: the lanes whose output value is surely the plain code's, given each lane's
// bound on its distance from the extended value (scaled to the output, safety included). An
// integer is trusted where |value - Round(value)| + bound < 1/2: the extended value then lies
// strictly inside the same rounding interval and rounds to the same integer, whatever the tie
// rule. A float is trusted where no float rounding midpoint lies within the bound of the value (see
// trusted_floats), a double where the bound is below double_tolerance (and the value is a number).
template <class V>
[[gnu::always_inline]] inline unsigned
trusted_integers(typename V::vec value, typename V::vec rounded, typename V::vec bound) {
    return V::bits(V::lt(V::add(V::abs(V::sub(value, rounded)), bound), V::set1(0.5)));
}
// The midpoint on the value's side of its float f lies half a float spacing from f, a quarter
// where f is a power of two and the value lies below it (the spacing halves there). |f| 2^-23
// has the spacing's exponent for a normal float; below the normal range it is smaller than the
// true spacing, which only distrusts more, and 0 (no spacing) is never trusted.
template <class V>
[[gnu::always_inline]] inline unsigned trusted_floats(typename V::vec value,
                                                      typename V::vec bound) {
    using vec = typename V::vec;
    const vec f = V::to_float_and_back(value);
    const vec magnitude = V::abs(f);
    const vec step = V::mul(magnitude, V::set1(0x1p-23));
    const vec spacing = V::exponent_only(step);
    const auto below_power = V::both(V::lt(V::abs(value), magnitude), V::eq(step, spacing));
    const vec half = V::mul(V::select(below_power, V::set1(0.25), V::set1(0.5)), spacing);
    return V::bits(V::lt(V::add(V::abs(V::sub(value, f)), bound), half));
}
template <class V>
[[gnu::always_inline]] inline unsigned trusted_doubles(typename V::vec value,
                                                       typename V::vec bound) {
    return V::bits(V::both(V::lt(bound, V::set1(double_tolerance)), V::eq(value, value)));
}

// With clip, the lanes whose unclipped value v is surely below 0 in the plain code as well, given
// each lane's error sum beyond the plan's (see shade_plan.cpp): both clip them to exactly 0.
template <class V>
[[gnu::always_inline]] inline typename V::mask
surely_below_zero(const ShadeConstants& c, typename V::vec v, typename V::vec error) {
    const typename V::vec margin =
        V::add(V::set1(c.clip_margin), V::mul(error, V::set1(c.clip_scale)));
    return V::lt(v, V::sub(V::set1(0.0), margin));
}

// Stores the finished values of pixels [i, i + width) in the row's format and returns the lanes
// the trust test accepts.
template <class V>
[[gnu::always_inline]] inline unsigned store_finished(FinishRow::Format format, void* out,
                                                      std::size_t i, typename V::vec value,
                                                      typename V::vec bound) {
    if (format == FinishRow::Format::F32) {
        V::store_f32(static_cast<float*>(out) + i, value);
        return trusted_floats<V>(value, bound);
    }
    if (format == FinishRow::Format::F64) {
        V::store(static_cast<double*>(out) + i, value);
        return trusted_doubles<V>(value, bound);
    }
    const typename V::vec rounded = V::round(value);
    if (format == FinishRow::Format::U8)
        V::store_u8(static_cast<std::uint8_t*>(out) + i, rounded);
    else
        V::store_u16(static_cast<std::uint16_t*>(out) + i, rounded);
    return trusted_integers<V>(value, rounded, bound);
}

// Appends the pixels of lanes not trusted to the doubtful list; returns its new length.
template <class V>
[[gnu::always_inline]] inline std::size_t list_doubtful(unsigned trusted, std::size_t i,
                                                        std::uint32_t* list, std::size_t doubtful) {
    constexpr unsigned all_lanes = (1u << V::width) - 1u;
    if (trusted != all_lanes) {
        for (unsigned lane = 0; lane < V::width; ++lane)
            if (((trusted >> lane) & 1u) == 0)
                list[doubtful++] = static_cast<std::uint32_t>(i + lane);
    }
    return doubtful;
}

template <class V>
[[gnu::always_inline]] inline std::size_t
finish_vector(const FinishRow& row, std::size_t i, typename V::vec sum, typename V::vec error,
              const typename V::vec* outside, std::size_t doubtful);

// Stores (first) or adds one vector of sample values, their errors and outside counts into a
// row's sums; the counts only where the row keeps them.
template <class V>
[[gnu::always_inline]] inline void add_to_sums(const SampleSums& sums, bool first, std::size_t i,
                                               typename V::vec value, typename V::vec error,
                                               typename V::vec outside) {
    if (first) {
        V::store(sums.sum + i, value);
        V::store(sums.error + i, error);
        if (sums.outside) V::store(sums.outside + i, outside);
    } else {
        V::store(sums.sum + i, V::add(V::load(sums.sum + i), value));
        V::store(sums.error + i, V::add(V::load(sums.error + i), error));
        if (sums.outside) V::store(sums.outside + i, V::add(V::load(sums.outside + i), outside));
    }
}

// With `finish` (one sample per pixel), each vector of values goes straight to the finishing
// step instead of through the sum and error rows: one pass, the same arithmetic (the sum of one
// sample is that sample, and its mean times the exact 1 / 1 is the same double). Returns the
// number of doubtful pixels written to finish->doubtful.
// Values: 1, or 2 with row.mirror_sum (the point-mirrored samples), or 4 with the reflections as
// well (row.reflected_in_row.sum): each compiled apart, so the common case carries none of it.
template <class V, std::size_t Values = 1>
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
    const PhaseTerms<V> terms(c);
    const vec mean = V::set1(c.mean);
    const vec contrast = V::set1(c.contrast);
    const vec background = V::set1(c.background);
    const vec floor = V::set1(c.radius_floor);
    const vec infinity = V::set1(__builtin_inf());
    const vec zero_count = V::set1(surely_zero_count);
    const bool needs_angle = terms.needs_angle;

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
    // The sine with turns and no angle of its own (turn_factor): psi's radial part A goes through
    // sincos, and sin psi = sin A cos n theta + cos A sin n theta.
    alignas(64) double turn_cos[block], turn_sin[block];
    // With reflections: the value at (x, -y), whose psi has -n theta for n theta (the sine
    // through the turn factor: sin A cos n theta - cos A sin n theta); another profile's at
    // (-x, y), psi + n pi from there, and that phase.
    constexpr std::size_t reflected_block = Values == 4 ? block : 1;
    alignas(64) double reflected_sine[reflected_block], reflected_mirror[reflected_block],
        reflected_phase[reflected_block];
    // Another profile: its value takes the sine's place; its allowance, and its value at psi + pi.
    alignas(64) double profile_error[block], mirror_profile[block];
    const ShapeTerms<V> shape(c);
    const bool shaped = c.shape.kind != ShadeConstants::Shape::Kind::Sine;
    bool skip[block / V::width];
    const bool logarithmic = c.phase == PhaseLaw::Logarithmic;
    const bool by_turn_factor = !shaped && needs_angle && row.x && !c.wedge;
    const auto turn_count = static_cast<std::int64_t>(c.turns);
    PhaseTerms<V> radial_terms(c); // the phase less its turn term
    radial_terms.needs_angle = false;
    radial_terms.turns = zero;
    PhaseTerms<V> reflected_terms(c); // the phase at (x, -y): the turns counted backwards
    reflected_terms.turns = V::sub(zero, terms.turns);
    // Another profile with turns: its reflections have their own phase.
    const bool reflected_phases = Values == 4 && shaped && needs_angle;
    // From the tables, with no window: see centre_phase_is_nan.
    const bool radius_unused = !row.x && !c.windowed() && centre_phase_is_nan(c);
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
            bool radial_edges = false;
            for (int e = 0; e < c.edge_count; ++e) {
                const ShadeConstants::Edge& edge = c.edges[e];
                if (edge.angular) continue; // the angle is not known yet
                radial_edges = true;
                const vec t = V::mul(V::sub(r, V::set1(edge.start)), V::set1(edge.scale));
                beyond = V::either(beyond, V::lt(V::set1(edge.beyond), t));
            }
            skip[k] = radial_edges && V::bits(beyond) == all_lanes;
        }

        const double* angles = row.x ? angle : row.angle + first;
        const double* logs = row.x ? log_radius : row.log_radius + first;
        if (by_turn_factor) {
            for (std::size_t k = 0; k < vectors; ++k) {
                if (skip[k]) continue;
                const std::size_t o = k * V::width;
                const vec inverse = V::div(one, V::load(radius + o));
                vec re, im;
                turn_factor<V>(turn_count, V::mul(V::load(row.x + first + o), inverse),
                               V::mul(y, inverse), re, im);
                V::store(turn_cos + o, re);
                V::store(turn_sin + o, im);
            }
        } else if (row.x && (needs_angle || c.wedge)) {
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
            V::store(phase + o,
                     by_turn_factor
                         ? reduced_by_turns(terms, phase_of(radial_terms, logs, radius, angles, o))
                         : reduced_by_turns(terms, phase_of(terms, logs, radius, angles, o)));
            if (reflected_phases)
                V::store(
                    reflected_phase + o,
                    reduced_by_turns(terms, phase_of(reflected_terms, logs, radius, angles, o)));
        }
        for (std::size_t k = 0; k < vectors; ++k) {
            if (skip[k]) continue;
            const std::size_t o = k * V::width;
            if (by_turn_factor) {
                vec sine_a, cosine_a;
                V::sincos(V::load(phase + o), sine_a, cosine_a);
                const vec along = V::mul(sine_a, V::load(turn_cos + o));
                const vec across = V::mul(cosine_a, V::load(turn_sin + o));
                V::store(sine + o, V::add(along, across));
                if constexpr (Values == 4) V::store(reflected_sine + o, V::sub(along, across));
                continue;
            }
            if (!shaped) {
                V::store(sine + o, V::sin(V::load(phase + o)));
                continue;
            }
            const vec u = period_fraction(shape, V::load(phase + o));
            const vec h = shape.box ? box_half_width(shape, V::load(radius + o)) : zero;
            vec error;
            V::store(sine + o, profile_sample(shape, u, h, error));
            if constexpr (Values >= 2) {
                if (row.mirror_odd) {
                    vec mirror_error;
                    V::store(mirror_profile + o,
                             profile_sample(shape, half_turned(shape, u), h, mirror_error));
                    error = V::max(error, mirror_error);
                }
            }
            if (reflected_phases) {
                const vec v = period_fraction(shape, V::load(reflected_phase + o));
                vec reflected_error;
                V::store(reflected_sine + o, profile_sample(shape, v, h, reflected_error));
                error = V::max(error, reflected_error);
                if (row.mirror_odd) {
                    V::store(reflected_mirror + o,
                             profile_sample(shape, half_turned(shape, v), h, reflected_error));
                    error = V::max(error, reflected_error);
                }
            }
            V::store(profile_error + o, error);
        }

        for (std::size_t k = 0; k < vectors; ++k) {
            const std::size_t o = k * V::width;
            const std::size_t i = first + o;
            // The values of the sample and of its mirrors (see Values), their error (the same
            // radius: the same windows) and their counts of samples surely outside or clipped.
            vec value[Values], outside[Values];
            vec error = zero;
            if (skip[k]) {
                for (std::size_t m = 0; m < Values; ++m) {
                    value[m] = V::set1(clipped_background);
                    outside[m] = one;
                }
            } else {
                const vec r = radius_unused ? infinity : V::load(radius + o);
                const vec s = V::load(sine + o);
                vec luminance[Values];
                luminance[0] = luminance_of<V>(mean, contrast, s);
                if constexpr (Values >= 2) {
                    // There psi gains n pi: the sine is the same, or negated for odd n (exactly).
                    // Another profile at psi + pi: its own value, computed with the sample's.
                    luminance[1] = row.mirror_odd
                                       ? luminance_of<V>(mean, contrast,
                                                         shaped ? V::load(mirror_profile + o)
                                                                : V::sub(zero, s))
                                       : luminance[0];
                }
                if constexpr (Values == 4) {
                    // (x, -y) takes the conjugate turn factor or its own phase, (-x, y) psi + n pi
                    // from there; without turns all four are the sample's.
                    const vec reflected =
                        by_turn_factor || reflected_phases ? V::load(reflected_sine + o) : s;
                    luminance[3] = luminance_of<V>(mean, contrast, reflected);
                    luminance[2] =
                        row.mirror_odd
                            ? luminance_of<V>(mean, contrast,
                                              reflected_phases ? V::load(reflected_mirror + o)
                                                               : V::sub(zero, reflected))
                            : luminance[3];
                }
                // Near the centre the plain code decides (L is 0 there, ln r loses its footing).
                error = V::select(V::lt(r, floor), infinity, zero);
                if (shaped) error = V::add(error, V::load(profile_error + o));
                vec w = one;
                vec rest = zero;
                mask beyond = V::lt(one, zero);
                vec surely_outside = zero;
                if (c.windowed()) {
                    vec distance = zero;
                    if (c.wedge) {
                        // The exact multiple of 360 taken off keeps a's ulp (see shade_plan.cpp).
                        const vec a = V::sub(V::mul(V::load(angles + o), V::set1(c.to_screen)),
                                             V::set1(c.wedge_centre));
                        const vec turns = V::round(V::mul(a, V::set1(1.0 / 360)));
                        distance = V::abs(V::sub(a, V::mul(turns, V::set1(360.0))));
                    }
                    if (c.gauss) w = V::exp(V::mul(V::mul(r, r), V::set1(c.gauss_scale)));
                    for (int e = 0; e < c.edge_count; ++e) {
                        const ShadeConstants::Edge& edge = c.edges[e];
                        const vec t =
                            V::mul(V::sub(edge.angular ? distance : r, V::set1(edge.start)),
                                   V::set1(edge.scale));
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
                    // At the centre the plain code's wedge takes theta = 0, not the kernels'
                    // axis angle: the plain code decides there.
                    if (c.wedge) beyond = V::both(beyond, V::le(floor, r));
                    rest = V::mul(V::sub(one, w), background);
                    error = V::select(beyond, zero, error);
                    surely_outside = V::select(beyond, one, zero);
                }
                for (std::size_t m = 0; m < Values; ++m) {
                    vec v = luminance[m];
                    if (c.windowed()) {
                        v = V::add(V::mul(w, v), rest);
                        // Exactly b where surely outside (also where L is NaN at the centre).
                        v = V::select(beyond, V::set1(clipped_background), v);
                    }
                    outside[m] = surely_outside;
                    if (c.clip) {
                        outside[m] = V::add(outside[m], V::select(surely_below_zero<V>(c, v, error),
                                                                  zero_count, zero));
                        v = V::min(V::max(v, zero), one);
                    }
                    value[m] = v;
                }
            }
            if constexpr (Values >= 2)
                add_to_sums<V>({row.mirror_sum, row.mirror_error, row.mirror_outside}, row.first, i,
                               value[1], error, outside[1]);
            if constexpr (Values == 4) {
                add_to_sums<V>(row.reflected_in_row, row.first, i, value[2], error, outside[2]);
                add_to_sums<V>(row.reflected_in_partner, row.first, i, value[3], error, outside[3]);
            }
            if (finish) {
                doubtful = finish_vector<V>(*finish, i, value[0], error,
                                            c.counted() ? &outside[0] : nullptr, doubtful);
            } else {
                add_to_sums<V>({row.sum, row.error, row.outside}, row.first, i, value[0], error,
                               outside[0]);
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
    vec value = V::mul(by_inverse ? V::mul(sum, inverse) : V::div(sum, samples), top);
    vec bound = V::add(V::set1(row.base_bound), V::mul(error, V::set1(row.error_scale)));
    unsigned background_lanes = 0;
    if (outside) {
        const auto all_outside = V::eq(*outside, samples);
        background_lanes = V::bits(all_outside);
        value = V::select(all_outside, V::set1(row.background_value), value);
        bound = V::select(all_outside, V::set1(0.0), bound);
        // All surely clipped to 0: the sum is exactly 0, as is the plain value.
        background_lanes |= V::bits(V::eq(*outside, V::mul(samples, V::set1(surely_zero_count))));
    }
    // A pixel all of whose samples are b (or surely 0) is the plain code's value, whatever the
    // bound.
    const unsigned trusted =
        store_finished<V>(row.format, row.out, i, value, bound) | background_lanes;
    return list_doubtful<V>(trusted, i, row.doubtful, doubtful);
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
// The same helpers in the same order, so the same values.
template <class V> std::size_t table_row_body(const SampleRow& row, const FinishRow& f) {
    using vec = typename V::vec;
    const ShadeConstants& c = *row.constants;
    const vec zero = V::set1(0.0);
    const vec one = V::set1(1.0);
    const PhaseTerms<V> terms(c);
    const vec mean = V::set1(c.mean);
    const vec contrast = V::set1(c.contrast);
    const vec floor = V::set1(c.radius_floor);
    const vec infinity = V::set1(__builtin_inf());
    const vec top = V::set1(f.top);
    const vec base_bound = V::set1(f.base_bound);
    const vec error_scale = V::set1(f.error_scale);
    const bool clip = c.clip;
    const bool radius_unused = centre_phase_is_nan(c);
    const FinishRow::Format format = f.format;
    void* const out = f.out;
    std::uint32_t* const list = f.doubtful;

    constexpr std::size_t block = 64;
    alignas(64) double phase[block], sine[block];
    std::size_t doubtful = 0;
    for (std::size_t first = 0; first < row.count; first += block) {
        const std::size_t count = row.count - first < block ? row.count - first : block;
        for (std::size_t o = 0; o < count; o += V::width)
            V::store(phase + o, reduced_by_turns(terms, phase_of(terms, row.log_radius, row.radius,
                                                                 row.angle, first + o)));
        for (std::size_t o = 0; o < count; o += V::width)
            V::store(sine + o, V::sin(V::load(phase + o)));
        for (std::size_t o = 0; o < count; o += V::width) {
            const std::size_t i = first + o;
            vec v = luminance_of<V>(mean, contrast, V::load(sine + o));
            vec bound = base_bound;
            vec error = zero;
            if (!radius_unused) {
                error = V::select(V::lt(V::load(row.radius + i), floor), infinity, zero);
                bound = V::add(base_bound, V::mul(error, error_scale));
            }
            unsigned zero_lanes = 0; // surely clipped to 0: exactly the plain value
            if (clip) {
                zero_lanes = V::bits(surely_below_zero<V>(c, v, error));
                v = V::min(V::max(v, zero), one);
            }
            const vec value = V::mul(v, top); // the mean of one sample is itself
            doubtful = list_doubtful<V>(
                store_finished<V>(format, out, i, value, bound) | zero_lanes, i, list, doubtful);
        }
    }
    return doubtful;
}
