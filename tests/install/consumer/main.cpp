// The default k-based draw through the installed library: prints phi, p and the sum of the grey
// levels, for comparison with the same draw through the installed Python package.

#include "grating/classic/commands.hpp"

#include <cstdint>
#include <iostream>

int main() {
    kestravel::Fields fields;
    kestravel::Picture picture;
    kestravel::draw_k_based(fields, picture);
    std::int64_t sum = 0;
    for (int y = 0; y < kestravel::Picture::height; ++y)
        for (int x = 0; x < kestravel::Picture::width; ++x)
            sum += picture.colour(x, y) & 0xFF;
    std::cout << fields.phi << ' ' << fields.p << ' ' << sum << '\n';
}
