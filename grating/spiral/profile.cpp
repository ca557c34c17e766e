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
    if (!(duty > 0 && duty < 1))
        refuse("duty", RefusalKind::OutOfRange, "{duty} must be greater than 0 and less than 1",
               {shortest_text(duty)});
}

double profile_duty(const SpiralParams& params) {
    return params.duty.value_or(0.5);
}

long double profile_point(Profile profile, long double duty, long double u) {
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

long double profile_integral(Profile profile, long double duty, long double x) {
    switch (profile) {
    case Profile::Square:
        return x < duty ? x : 2 * duty - x;
    case Profile::Triangle: {
        if (x < 0.25L) return 2 * (x * x);
        if (x < 0.75L) return 2 * x - 2 * (x * x) - 0.25L;
        const long double rest = 1 - x;
        return 2 * (rest * rest);
    }
    case Profile::Sawtooth: {
        if (x < 0.5L) return x * x;
        const long double rest = 1 - x;
        return rest * rest;
    }
    case Profile::Sine:
        return (1 - rounded::cos(2 * pi * x)) / (2 * pi);
    }
    return 0;
}

long double profile_mean(Profile profile, long double duty) {
    return profile == Profile::Square ? 2 * duty - 1 : 0.0L;
}

long double profile_box_mean(Profile profile, long double duty, long double u, long double width) {
    const long double half = width / 2;
    const long double low = u - half;
    const long double high = u + half;
    const long double low_turns = std::floor(low);
    const long double high_turns = std::floor(high);
    const long double whole = profile_mean(profile, duty) * (high_turns - low_turns);
    const long double remainder = profile_integral(profile, duty, high - high_turns) -
                                  profile_integral(profile, duty, low - low_turns);
    return (whole + remainder) / width;
}

long double phase_gradient(const SpiralModel& model, double r) {
    const long double n = model.n;
    switch (model.phase) {
    case PhaseLaw::Logarithmic: {
        const long double inv_k = 1.0L / model.k;
        return std::sqrt(inv_k * inv_k + n * n) / r;
    }
    case PhaseLaw::Archimedean: {
        const long double inv_a = 1.0L / model.a;
        const long double turn = n / r;
        return std::sqrt(inv_a * inv_a + turn * turn);
    }
    case PhaseLaw::Radial:
        return std::fabs(n) / r;
    }
    return 0;
}

long double profile_at(const SpiralModel& model, long double psi, double r) {
    const SpiralParams& p = model.params;
    if (p.profile == Profile::Sine) return rounded::sin(psi);
    const long double turns = psi / (2 * pi);
    const long double u = turns - std::floor(turns);
    const long double duty = profile_duty(p);
    if (p.antialias == Antialias::None) return profile_point(p.profile, duty, u);
    const long double width = phase_gradient(model, r) / p.supersample / (2 * pi);
    if (width == 0) return profile_point(p.profile, duty, u);
    return profile_box_mean(p.profile, duty, u, width);
}

} // namespace kestravel
