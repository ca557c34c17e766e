#include "grating/classic/commands.hpp"

#include "grating/classic/field_text.hpp"
#include "grating/classic/relations.hpp"
#include "grating/raster/raster.hpp"

namespace kestravel {

void draw_k_based(Fields& fields, Picture& picture) {
    const std::int32_t n = parse_field(fields.n);
    const double a = from_thousandths(parse_field(fields.a));
    const double k = from_thousandths(parse_field(fields.k));
    fields.phi = format_field(phi_of(n, k));
    fields.p = format_field(p_of(k));
    draw_classic({n, a, k, phase_law_of(fields.type)}, picture);
}

void draw_phi_based(Fields& fields, Picture& picture) {
    std::int32_t n = parse_field(fields.n);
    const double a = from_thousandths(parse_field(fields.a));
    const std::int32_t phi = parse_field(fields.phi);
    const bool circles = phi == 90 || phi == -90;
    if (circles) {
        n = 0;
        fields.n = std::string(1, '0');
    }
    // The k field must hold an integer even when phi then decides k.
    double k = from_thousandths(parse_field(fields.k));
    if (phi == 0) {
        fields.k = std::string("100");
        k = 0.1;
        if (n == 0) n = 12; // for this draw only: the n field keeps "0"
    } else if (!circles && n != 0) {
        k = k_of_phi(n, phi);
        fields.k = format_field(k_in_thousandths(k));
    }
    // Otherwise (circles, or n = 0 with another angle) k stays as read: the draw shows rings.
    fields.p = format_field(p_of(k));
    draw_classic({n, a, k, phase_law_of(fields.type, phi == 0)}, picture);
}

void draw_p_based(Fields& fields, Picture& picture) {
    const std::int32_t n = parse_field(fields.n);
    const double a = from_thousandths(parse_field(fields.a));
    const std::int32_t p = parse_field(fields.p);
    const double k = k_of_p(p);
    fields.k = format_field(k_in_thousandths(k));
    fields.phi = format_field(phi_of(n, k));
    draw_classic({n, a, k, phase_law_of(fields.type)}, picture);
}

} // namespace kestravel
