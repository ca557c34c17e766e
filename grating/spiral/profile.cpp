/*
 * Computes the periodic waveform that scales a stimulus's contrast, at one phase or averaged over
 * the stretch of phase a sample covers. profile_at drives the rest: it reduces the phase to a
 * fraction of a period, gets the stretch's width from phase_gradient, and passes both to
 * profile_box_mean, which takes differences of profile_integral. No state is kept. The evaluators
 * do not check the duty themselves, so check_profile has to accept the parameters first.
 */
#include "grating/spiral/profile.hpp"

#include "grating/checked_math.hpp"
#include "grating/rounded_math.hpp"
#include "grating/spiral/refusal.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace kestravel {
namespace {

using fp::pi;

} // namespace

std::string_view profile_name(Profile profile) {
    switch (profile) {
    case Profile::Sine:
        return "sine";
    case Profile::Square:
        return "square";
    case Profile::Triangle:
        return "triangle";
    case Profile::Sawtooth:
        return "sawtooth";
    }
    return "?";
}

void check_profile(const SpiralParams& params) {
    if (!params.duty) return;
    const double duty = *params.duty;
    if (params.profile != Profile::Square)
        refuse("duty", RefusalKind::Conflict,
               "{duty} cannot be used with {profile=" + std::string(profile_name(params.profile)) +
                   "}",
               {shortest_text(duty)});
    // Negating the whole range test also refuses NaN, for which both comparisons are false.
    if (!(duty > 0 && duty < 1))
        refuse("duty", RefusalKind::OutOfRange, "{duty} must be greater than 0 and less than 1",
               {shortest_text(duty)});
}

double profile_duty(const SpiralParams& params) {
    return params.duty.value_or(0.5);
}

extended profile_point(Profile profile, extended duty, extended u) {
    switch (profile) {
    case Profile::Square:
        return u < duty ? 1.0L : -1.0L;
    case Profile::Triangle:
        return u < 0.25L ? 4 * u : u < 0.75L ? 2 - 4 * u : 4 * u - 4;
    case Profile::Sawtooth:
        return u < 0.5L ? 2 * u : 2 * u - 2;
    case Profile::Sine:
        return rounded::sin(2 * pi * u);
    }
    return 0;
}

extended profile_integral(Profile profile, extended duty, extended x) {
    switch (profile) {
    case Profile::Square:
        // Past the duty the integral falls from its peak at slope -1. With duty 0.25, x = 1 gives
        // -0.5, which must equal profile_mean.
        return x < duty ? x : 2 * duty - x;
    case Profile::Triangle: {
        if (x < 0.25L) return 2 * (x * x);
        // The pieces must join without a step: at 0.25 and at 0.75 both neighbours give 0.125.
        if (x < 0.75L) return 2 * x - 2 * (x * x) - 0.25L;
        const extended rest = 1 - x;
        return 2 * (rest * rest);
    }
    case Profile::Sawtooth: {
        if (x < 0.5L) return x * x;
        const extended rest = 1 - x;
        return rest * rest;
    }
    case Profile::Sine:
        return (1 - rounded::cos(2 * pi * x)) / (2 * pi);
    }
    return 0;
}

extended profile_mean(Profile profile, extended duty) {
    return profile == Profile::Square ? 2 * duty - 1 : 0.0L;
}

extended profile_box_mean(Profile profile, extended duty, extended u, extended width) {
    const extended half = width / 2;
    const extended low = u - half;
    const extended high = u + half;
    const extended low_turns = ext::floor(low);
    const extended high_turns = ext::floor(high);
    // Floors split each end into whole periods and a fraction. For a square of duty 0.25, u = 0
    // and width 0.5, the ends are -0.25 and 0.25: whole is -0.5, remainder 0.25 + 0.25, so the
    // mean is 0.
    const extended whole = profile_mean(profile, duty) * (high_turns - low_turns);
    const extended remainder = profile_integral(profile, duty, high - high_turns) -
                               profile_integral(profile, duty, low - low_turns);
    return (whole + remainder) / width;
}

extended phase_gradient(const SpiralModel& model, double r) {
    const extended n = model.n;
    switch (model.phase) {
    case PhaseLaw::Logarithmic: {
        const extended inv_k = 1.0L / model.k;
        return ext::sqrt(inv_k * inv_k + n * n) / r;
    }
    case PhaseLaw::Archimedean: {
        const extended inv_a = 1.0L / model.a;
        const extended turn = n / r;
        return ext::sqrt(inv_a * inv_a + turn * turn);
    }
    case PhaseLaw::Radial:
        return ext::fabs(n) / r;
    }
    return 0;
}

extended profile_at(const SpiralModel& model, extended psi, double r) {
    const SpiralParams& p = model.params;
    if (p.profile == Profile::Sine) return rounded::sin(psi);
    const extended turns = psi / (2 * pi);
    // Floor, unlike truncation, keeps negative phases in range: -0.25 turns becomes 0.75.
    const extended u = turns - ext::floor(turns);
    const extended duty = profile_duty(p);
    if (p.antialias == Antialias::None) return profile_point(p.profile, duty, u);
    const extended width = phase_gradient(model, r) / p.supersample / (2 * pi);
    // A zero gradient would make profile_box_mean divide by zero.
    if (width == 0) return profile_point(p.profile, duty, u);
    return profile_box_mean(p.profile, duty, u, width);
}

} // namespace kestravel
