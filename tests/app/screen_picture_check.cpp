// Checks a screenshot of the running window: finds the 500 x 500 picture in it and compares every
// pixel's grey with the picture the core draws for the default parameters.
//
//   screen_picture_check SCREENSHOT.png WINDOW_X WINDOW_Y
//
// The picture must sit 108 pixels right of the window's left edge, below the menu bar (searched
// within the top 80 pixels of the window). Prints what it found; exit code 0 when every pixel
// matches.

#include "grating/classic/commands.hpp"

#include <QImage>
#include <cstdio>
#include <cstdlib>

namespace {

bool matches_at(const QImage& screen, const kestravel::Picture& picture, int left, int top,
                long* differing) {
    long bad = 0;
    for (int y = 0; y < kestravel::Picture::height; ++y)
        for (int x = 0; x < kestravel::Picture::width; ++x)
            if ((screen.pixel(left + x, top + y) & 0xFFFFFFu) != picture.colour(x, y)) ++bad;
    *differing = bad;
    return bad == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SCREENSHOT.png WINDOW_X WINDOW_Y\n", argv[0]);
        return 2;
    }
    const QImage screen =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (screen.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int window_x = std::atoi(argv[2]);
    const int window_y = std::atoi(argv[3]);

    kestravel::Fields fields;
    kestravel::Picture expected;
    kestravel::draw_k_based(fields, expected);

    const int left = window_x + 108;
    long best = -1;
    int best_top = -1;
    for (int top = window_y; top < window_y + 80; ++top) {
        if (left + 500 > screen.width() || top + 500 > screen.height()) break;
        long differing = 0;
        if (matches_at(screen, expected, left, top, &differing)) {
            std::printf("picture found at (%d, %d): all 250000 pixels hold the core's greys\n",
                        left, top);
            // Five known greys of the default picture, read from the screen itself.
            const int samples[][3] = {
                {0, 0, 88}, {375, 125, 248}, {100, 400, 117}, {250, 0, 219}, {0, 250, 38}};
            for (const auto& s : samples) {
                const unsigned grey = screen.pixel(left + s[0], top + s[1]) & 0xFFu;
                std::printf("  (%d, %d): grey %u\n", s[0], s[1], grey);
                if (grey != static_cast<unsigned>(s[2])) return 1;
            }
            return 0;
        }
        if (best < 0 || differing < best) {
            best = differing;
            best_top = top;
        }
    }
    std::printf("picture not found at x = %d: best row offset %d still had %ld differing pixels\n",
                left, best_top, best);
    return 1;
}
