// Start-up: the draw inside startUp, the picture on screen, and the one redraw on the first
// activation.

#include "app/picture_view.hpp"
#include "main_window_fixture.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

TEST(StartUp, FieldsAndPictureBeforeTheWindowIsFirstSeen) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.nField->text(), "3");
    EXPECT_EQ(window.aField->text(), "10000");
    EXPECT_EQ(window.kField->text(), "100");
    EXPECT_EQ(window.phiField->text(), "73");
    EXPECT_EQ(window.pField->text(), "53");
    EXPECT_TRUE(window.bernoulliRadioButton->isChecked());
    EXPECT_FALSE(window.archimedesRadioButton->isChecked());
    EXPECT_TRUE(fixture.error_boxes.empty());
    EXPECT_TRUE(window.currentFileName().isEmpty());

    EXPECT_EQ(window.picture(), core_draw(&draw_k_based, Fields{}).picture);
    // The default three-armed logarithmic spiral at five known pixels.
    struct Sample {
        int x, y;
        std::uint32_t grey;
    };
    for (const Sample s : {Sample{0, 0, 88},
                           {375, 125, 248},
                           {100, 400, 117},
                           {250, 0, 219},
                           {0, 250, 38},
                           {250, 250, 0}})
        EXPECT_EQ(window.picture().colour(s.x, s.y), s.grey * 0x010101u) << s.x << "," << s.y;
}

TEST(StartUp, PictureViewShowsThePicturePixelForPixel) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shown = window.pictureView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(500, 500));
    const Picture& picture = window.picture();
    int differing = 0;
    for (int y = 0; y < Picture::height; ++y)
        for (int x = 0; x < Picture::width; ++x)
            if ((shown.pixel(x, y) & 0xFFFFFFu) != picture.colour(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(StartUp, FirstActivationRedrawsOnceAndNeverAgain) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    // Editing a field runs nothing by itself.
    window.kField->setText("200");
    EXPECT_EQ(window.phiField->text(), "73");

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Fields k200;
    k200.k = "200";
    const DrawResult first = core_draw(&draw_k_based, k200);
    EXPECT_EQ(fixture.fields(), first.fields);
    EXPECT_EQ(window.phiField->text(), "59");
    EXPECT_EQ(window.picture(), first.picture);

    // Away to another window and back: no redraw.
    window.kField->setText("300");
    QWidget other;
    other.setGeometry(900, 600, 50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(window.phiField->text(), "59");
    EXPECT_EQ(window.picture(), first.picture);
}

TEST(StartUp, ClosingAnErrorBoxDoesNotRedraw) {
    // A real, non-blocking error box: it takes the activation, and closing it gives the
    // activation back to the window.
    int boxes = 0;
    Seams seams;
    seams.show_error_box = [&boxes](QMessageBox& box) {
        if (++boxes > 1) return; // a redraw that failed again: counted, not looped
        box.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        box.accept();
        box.parentWidget()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(box.parentWidget()));
    };
    seams.run_save_dialog = [](QFileDialog&) { return false; };
    MainWindow window(std::move(seams));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    window.aField->setText("x"); // the k-based draw fails while this stays
    window.kDrawButton->click();
    QTest::qWait(50);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(window.phiField->text(), "73");
    EXPECT_EQ(window.picture(), core_draw(&draw_k_based, Fields{}).picture);
}

} // namespace
} // namespace kestravel::app::testing
