// The preview: the quick draw then the full draw, whose levels are the saved file's; a change
// stops the draw under way; the overlays where the model puts them; the readout and the profile.

#include "app/designer/overlays.hpp"
#include "designer_fixture.hpp"
#include "grating/spiral/sample.hpp"
#include "png_decode.hpp"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>
#include <numbers>

namespace kestravel::designer::testing {
namespace {

class Preview : public ::testing::Test {
  protected:
    DesignerFixture fixture;
    DesignerWindow& window = fixture.window();
};

TEST_F(Preview, TheFullDrawsLevelsAreTheSavedFilesValues) {
    const std::string lut = std::string(KESTRAVEL_DESIGNER_FIXTURES) + "/display_256.lut";
    const struct {
        int bits;
        int channels;
        std::vector<std::pair<const char*, std::string>> fields;
    } cases[] = {
        {8, 1, {{"size", "96"}, {"phi", "20"}, {"aperture", "40"}}},
        {16, 1, {{"size", "80"}, {"n", "-5"}, {"inner", "8"}, {"gauss", "30"}}},
        {8, 1, {{"size", "64"}, {"wedge", "30,100"}, {"phase", "77"}}},
        // The writer's calibration: the preview is the file's levels, not the raster's.
        {8, 1, {{"size", "64"}, {"gamma", "2.2"}}},
        {16, 1, {{"size", "48"}, {"gamma", "1.8,0.5,80"}}},
        {8, 1, {{"size", "64"}, {"lut", lut}, {"contrast", "0.7"}}},
        {8, 1, {{"size", "64"}, {"gamma", "2.2"}, {"dither", "ordered"}}},
        {16, 1, {{"size", "48"}, {"dither", "noise,7"}, {"contrast", "0.05"}}},
        {8, 3, {{"size", "64"}, {"colours", "0.1,0.2,0.3:0.9,0.7,0.05"}}},
        {8, 3, {{"size", "64"}, {"colours", "0,0,0:1,0.5,0.25"}, {"gamma", "2.2"}}},
        {8, 3, {{"size", "64"}, {"pseudogray", "true"}, {"contrast", "0.1"}}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(run);
        window.resetAllAction->trigger();
        for (const auto& [key, text] : c.fields)
            fixture.set(key, text);
        if (c.bits == 16) {
            window.form()->field("bits")->setText("16");
            emit window.form()->edited(parameter_index("bits"));
        }
        std::string refused;
        for (ParameterField* field : window.form()->fields())
            refused += field->refusal().toStdString() + "[" + field->text() + "] ";
        ASSERT_TRUE(window.check().ok()) << refused;
        ASSERT_TRUE(fixture.waitForFullDraw());
        const auto picture = window.preview()->picture();
        const std::string file = fixture.path(("full" + std::to_string(run++) + ".png").c_str());
        ASSERT_TRUE(window.saveTo(QString::fromStdString(file)));
        const auto png = test_support::decode_png(read_bytes(file));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->bits, c.bits);
        EXPECT_EQ(picture->bits, png->bits);
        EXPECT_EQ(png->colour_type, c.channels == 3 ? 2 : 0); // PNG's RGB and grey
        EXPECT_EQ(picture->channels, c.channels);
        EXPECT_EQ(picture->levels, png->values);
        // The screen shows the file: its colours where it is RGB, the top 8 bits of each level.
        const int width = picture->model.params.width;
        for (const auto& [x, y] : {std::pair{0, 0}, {width / 2, width / 3}, {width - 1, 5}}) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                   static_cast<std::size_t>(c.channels);
            const auto screen = [&](std::size_t k) { return png->values[at + k] >> (c.bits - 8); };
            const QRgb pixel = picture->image.pixel(x, y);
            EXPECT_EQ(static_cast<unsigned>(qRed(pixel)), screen(0)) << x << "," << y;
            EXPECT_EQ(static_cast<unsigned>(qBlue(pixel)), screen(c.channels == 3 ? 2 : 0))
                << x << "," << y;
        }
    }
}

TEST_F(Preview, AQuickDrawComesFirstThenTheFullDraw) {
    QSignalSpy drawn(&window.renderer(), &PreviewRenderer::drawn);
    fixture.type("size", "200");
    ASSERT_TRUE(fixture.waitForFullDraw());
    std::vector<std::pair<std::uint64_t, bool>> order;
    for (const auto& arguments : drawn) {
        const auto picture = arguments[0].value<std::shared_ptr<const Drawn>>();
        if (picture->generation == window.generation()) order.emplace_back(0, picture->quick);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(order[0].second);
    EXPECT_FALSE(order[1].second);
    EXPECT_EQ(window.preview()->picture()->model.params.supersample, 4);
}

TEST_F(Preview, AChangeStopsTheDrawUnderWay) {
    // A draw long enough to be under way when the next change comes.
    fixture.type("supersample", "16");
    fixture.type("size", "1500");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.renderer().fullDrawBegun() == window.generation(); }, 60000));
    const int stopped = window.renderer().stoppedDraws();
    fixture.type("size", "40");
    ASSERT_TRUE(fixture.waitForFullDraw(60000));
    EXPECT_GT(window.renderer().stoppedDraws(), stopped);
    EXPECT_EQ(window.preview()->picture()->image.size(), QSize(40, 40));
}

// The colour of a widget pixel, in the grab of the preview.
QColor at(const QImage& image, QPointF point) {
    return image.pixelColor(static_cast<int>(std::floor(point.x())),
                            static_cast<int>(std::floor(point.y())));
}

TEST_F(Preview, OverlaysAreDrawnWhereTheModelPutsThem) {
    // A flat grey picture, so that any colour is an overlay.
    fixture.type("size", "120");
    fixture.type("contrast", "0");
    fixture.type("aperture", "40");
    fixture.type("aperture", "10", 1);
    fixture.type("wedge", "90", 0);
    fixture.type("wedge", "60", 1);
    fixture.type("gauss", "25");
    ASSERT_TRUE(fixture.waitForFullDraw());
    window.resize(1400, 1000);
    window.zoomActions[4]->trigger();
    const SpiralModel& model = window.preview()->picture()->model;
    const OverlayShapes shapes = overlay_shapes(model);
    EXPECT_EQ(shapes.centre_x, 60.5);
    EXPECT_EQ(shapes.centre_y, 60.5);
    const QPointF centre = window.preview()->toWidget({shapes.centre_x, shapes.centre_y});
    const double s = window.preview()->scale();
    const auto grab = [&] { return window.preview()->grab().toImage(); };
    QImage image = grab();
    const QColor grey = at(image, centre + QPointF(-30 * s, 30 * s)); // inside, no overlay
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    ASSERT_TRUE(model.alias_radius);
    const double fade_edge = *model.alias_radius + model.params.fade_edge;
    const double a = 2 * std::numbers::pi / 3; // the wedge's side at 90 + 60 / 2 degrees
    const struct {
        Overlay overlay;
        QPointF point; // on the overlay's line: image pixels from the centre, rows down
    } lines[] = {
        {Overlay::Edges, {-40, 0}}, // the aperture's radius, left of the centre
        {Overlay::Edges, {0, 30}},  // its inner circle, radius - edge, below
        {Overlay::Gauss, {-25, 0}},      {Overlay::Wedge, {std::cos(a) * 35, -std::sin(a) * 35}},
        {Overlay::Fade, {0, fade_edge}}, {Overlay::Centre, {-1.25, 0}},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(static_cast<int>(line.overlay));
        SCOPED_TRACE(line.point.x());
        const QPointF point = centre + line.point * s;
        // Anti-aliased and dashed lines: a pixel of a colour within two pixels.
        const auto coloured = [&](const QImage& shot) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QColor c = at(shot, point + QPointF(dx, dy));
                    if (std::abs(c.red() - c.green()) > 60 || std::abs(c.green() - c.blue()) > 60)
                        return true;
                }
            return false;
        };
        EXPECT_TRUE(coloured(image));
        // Switched off, the line is gone.
        window.overlayActions[static_cast<int>(line.overlay)]->trigger();
        EXPECT_FALSE(coloured(grab()));
        window.overlayActions[static_cast<int>(line.overlay)]->trigger();
    }
}

TEST_F(Preview, TheAliasRadiusAndAMovedFadeRadiusAreBothDrawn) {
    fixture.type("size", "120");
    fixture.type("contrast", "0");
    fixture.type("max-frequency", "0.15");
    ASSERT_TRUE(fixture.waitForFullDraw());
    // r_alpha, as the model gives it before the fade is moved out.
    ASSERT_TRUE(window.preview()->picture()->model.alias_radius);
    const double alias = *window.preview()->picture()->model.alias_radius;
    ASSERT_GT(alias, 4.0);
    const double fade = std::round(alias) + 14;
    fixture.type("fade-radius", QString::number(fade));
    ASSERT_TRUE(fixture.waitForFullDraw());
    EXPECT_EQ(*window.preview()->picture()->model.alias_radius, fade);
    window.resize(1400, 1000);
    window.zoomActions[4]->trigger();
    const SpiralModel& model = window.preview()->picture()->model;
    const QPointF centre = window.preview()->toWidget({model.centre_x + 0.5, model.centre_y + 0.5});
    const double s = window.preview()->scale();
    // The most coloured pixel within two of a point: its red less green tells yellow (about 0)
    // from orange (the fade's 255, 160, 0 over grey: above 40); nothing coloured is -1.
    const auto red_less_green = [&](const QImage& shot, QPointF from_centre) {
        const QPointF point = centre + from_centre * s;
        int most = 60, found = -1;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = at(shot, point + QPointF(dx, dy));
                const int spread = std::max({c.red(), c.green(), c.blue()}) -
                                   std::min({c.red(), c.green(), c.blue()});
                if (spread > most) {
                    most = spread;
                    found = c.red() - c.green();
                }
            }
        return found;
    };
    const QImage image = window.preview()->grab().toImage();
    const double edge = fade + model.params.fade_edge;
    const struct {
        double radius;
        bool yellow;
    } circles[] = {{alias, true}, {fade, false}, {edge, false}};
    for (const auto& circle : circles) {
        SCOPED_TRACE(circle.radius);
        for (const QPointF direction : {QPointF(-1, 0), QPointF(0, 1), QPointF(1, 0)}) {
            const int found = red_less_green(image, direction * circle.radius);
            ASSERT_GE(found, 0) << "nothing drawn";
            if (circle.yellow)
                EXPECT_LT(found, 25);
            else
                EXPECT_GT(found, 40);
        }
    }
    // Between them, nothing.
    EXPECT_EQ(red_less_green(image, QPointF(-(alias + fade) / 2, 0)), -1);
    window.overlayActions[static_cast<int>(Overlay::Fade)]->trigger();
    EXPECT_EQ(red_less_green(window.preview()->grab().toImage(), QPointF(-alias, 0)), -1);
}

TEST_F(Preview, FitShowsTheWholePictureAsLargeAsTheViewTakes) {
    fixture.type("size", "90");
    fixture.type("size", "30", 1);
    ASSERT_TRUE(fixture.waitForFullDraw());
    window.resize(1200, 900);
    window.zoomActions[0]->trigger();
    QTest::qWait(0);
    const PreviewView* view = window.preview();
    const QPointF top_left = view->toWidget({0, 0});
    const QPointF bottom_right = view->toWidget({90, 30});
    // Inside the view, centred, and touching both sides of the wider dimension.
    EXPECT_NEAR(top_left.x(), 0, 1e-9);
    EXPECT_NEAR(bottom_right.x(), view->width(), 1e-9);
    EXPECT_GE(top_left.y(), 0);
    EXPECT_LE(bottom_right.y(), view->height());
    EXPECT_NEAR(top_left.y(), view->height() - bottom_right.y(), 1e-9);
    EXPECT_NEAR(view->scale(), view->width() / 90.0, 1e-12);
    EXPECT_GT(view->scale(), 4.0);
    // A resize keeps the fit.
    window.resize(800, 900);
    QTest::qWait(0);
    EXPECT_NEAR(view->toWidget({90, 30}).x(), view->width(), 1e-9);
    // 1:1 after fit: one picture pixel a device pixel.
    window.zoomActions[1]->trigger();
    EXPECT_NEAR(view->scale() * view->devicePixelRatioF(), 1.0, 1e-12);
}

TEST_F(Preview, ThePixelGridShowsAt8x) {
    fixture.type("size", "20");
    fixture.type("contrast", "0");
    ASSERT_TRUE(fixture.waitForFullDraw());
    const auto lines_on_row = [&] {
        const QImage image = window.preview()->grab().toImage();
        const QPointF start = window.preview()->toWidget({0.5, 2.5});
        int coloured = 0;
        for (int x = 0; x < 8 * 4; ++x) {
            const QColor c =
                image.pixelColor(static_cast<int>(start.x()) + x, static_cast<int>(start.y()));
            coloured += c.blue() > c.red() + 40;
        }
        return coloured;
    };
    window.overlayActions[static_cast<int>(Overlay::Centre)]->trigger();
    window.zoomActions[4]->trigger();
    EXPECT_EQ(lines_on_row(), 0);
    window.zoomActions[8]->trigger();
    EXPECT_GE(lines_on_row(), 4); // one line per pixel edge crossed
}

TEST_F(Preview, TheReadoutAndTheProfileFollowTheCursor) {
    fixture.type("size", "64");
    fixture.type("ppd", "32");
    ASSERT_TRUE(fixture.waitForFullDraw());
    window.zoomActions[4]->trigger();
    const QPointF pixel = window.preview()->toWidget({40.5, 20.5});
    QTest::mouseMove(window.preview(), pixel.toPoint());
    const auto picture = window.preview()->picture();
    const QString text = window.readoutLabel()->text();
    const int level = picture->levels[20 * 64 + 40];
    EXPECT_TRUE(text.contains(QStringLiteral("pixel (40, 20)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("x 8.0, y 12.0 px = 0.250, 0.375 deg")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("level %1 of 255").arg(level))) << text.toStdString();
    // r = hypot(8, 12) px, at 32 px a degree; theta counter-clockwise from the right, y up.
    EXPECT_TRUE(text.contains(QStringLiteral("r 14.42 px = 0.451 deg   θ 56.3°")))
        << text.toStdString();
    // The log spiral's local frequency depends on r alone: the model's at this r.
    const double r = std::hypot(8.0, 12.0);
    const double frequency = local_frequency(picture->model, r);
    EXPECT_TRUE(text.contains(QStringLiteral("local frequency %1 c/px = %2 c/deg")
                                  .arg(QString::number(frequency, 'f', 4))
                                  .arg(QString::number(frequency * 32, 'f', 3))))
        << text.toStdString() << " " << frequency;
    EXPECT_EQ(window.profilePlot()->row(), 20);
    const auto& model = window.profilePlot()->modelLevels();
    ASSERT_EQ(model.size(), 64u);
    // The model's value of each pixel, on the level scale, rounds to the level drawn.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(model[static_cast<std::size_t>(i)],
                    picture->levels[20 * 64 + static_cast<std::size_t>(i)], 0.5);
}

} // namespace
} // namespace kestravel::designer::testing
