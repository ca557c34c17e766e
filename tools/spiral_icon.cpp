// Writes the program's icon: a three-armed logarithmic spiral grating as an SVG, drawn with the
// core's own relations and checked against its own samples. The output is the same on every run.
//
// The arms' edges are where sin psi changes sign, psi = ln(r / a) / k + n * theta = m * pi. For a
// fixed psi that is the curve theta(r) = (psi - ln(r / a) / k) / n; the bright arm j is the band
// between psi = 2 j pi and psi = 2 j pi + pi, filled as one polygon and clipped to a circle.

#include "grating/classic/relations.hpp"
#include "grating/classic/sample.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>

namespace {

constexpr int arms = 3;
constexpr double a = 10.0;              // pixels of the 500 x 500 picture, the viewBox's units
constexpr std::int32_t ring_ratio = 10; // p, percent: a loose spiral that reads at icon size
constexpr double centre = 250.0;
constexpr double inner_radius = 0.5; // the arms wind without end towards the centre: stop here
constexpr double outer_radius = 250.0;
constexpr double log_step = 0.015;

double theta_on_edge(double psi, double r, double k) {
    return (psi - std::log(r / a) / k) / arms;
}

std::string point(double r, double theta) {
    char text[40];
    std::snprintf(text, sizeof text, "%.2f,%.2f ", centre + r * std::cos(theta),
                  centre + r * std::sin(theta));
    return text;
}

// The core's own sample must be bright in the middle of every arm and dark between them.
bool arms_match_samples(const kestravel::RasterParams& params) {
    for (int j = 0; j < arms; ++j) {
        for (double r = 1.0; r < outer_radius; r *= 1.1) {
            const double mid = 2 * j * std::numbers::pi;
            const auto bright = kestravel::grey_from_polar(
                params, r, theta_on_edge(mid + std::numbers::pi / 2, r, params.k));
            const auto dark = kestravel::grey_from_polar(
                params, r, theta_on_edge(mid + 3 * std::numbers::pi / 2, r, params.k));
            if (bright < 250 || dark > 5) return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: spiral_icon OUTPUT.svg\n";
        return 2;
    }
    const double k = kestravel::k_of_p(ring_ratio);
    const kestravel::RasterParams params{arms, a, k, kestravel::PhaseLaw::Logarithmic};
    if (!arms_match_samples(params)) {
        std::cerr << "spiral_icon: the arms do not match the core's samples\n";
        return 1;
    }

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"500\" "
        "viewBox=\"0 0 500 500\">\n"
        "<title>Kestravel</title>\n"
        "<defs><clipPath id=\"disc\"><circle cx=\"250\" cy=\"250\" r=\"240\"/></clipPath></defs>\n"
        "<circle cx=\"250\" cy=\"250\" r=\"240\" fill=\"#111111\"/>\n"
        "<g clip-path=\"url(#disc)\">\n";
    const int steps = static_cast<int>(std::ceil(std::log(outer_radius / inner_radius) / log_step));
    for (int j = 0; j < arms; ++j) {
        const double psi = 2 * j * std::numbers::pi;
        std::string points;
        for (int i = 0; i <= steps; ++i) {
            const double r = inner_radius * std::exp(i * log_step);
            points += point(r, theta_on_edge(psi, r, k));
        }
        for (int i = steps; i >= 0; --i) {
            const double r = inner_radius * std::exp(i * log_step);
            points += point(r, theta_on_edge(psi + std::numbers::pi, r, k));
        }
        points.pop_back();
        svg += "<polygon fill=\"#f2f2f2\" points=\"" + points + "\"/>\n";
    }
    svg += "</g>\n</svg>\n";

    std::ofstream out(argv[1], std::ios::binary);
    out << svg;
    out.close();
    if (!out) {
        std::cerr << "spiral_icon: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
