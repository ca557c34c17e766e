// Start-up: the draw inside FormCreate, the picture on screen, and the one redraw on the first
// activation.

#include "app/picture_view.hpp"
#include "form_fixture.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

TEST(StartUp, FieldsAndPictureBeforeTheWindowIsFirstSeen) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Edit2->text(), "3");
    EXPECT_EQ(form.Edit1->text(), "10000");
    EXPECT_EQ(form.Edit3->text(), "100");
    EXPECT_EQ(form.Edit4->text(), "73");
    EXPECT_EQ(form.Edit5->text(), "53");
    EXPECT_TRUE(form.RadioGroup1Bernoulli->isChecked());
    EXPECT_FALSE(form.RadioGroup1Archimedes->isChecked());
    EXPECT_TRUE(fixture.error_boxes.empty());
    EXPECT_TRUE(form.currentFileName().isEmpty());

    EXPECT_EQ(form.picture(), core_draw(&draw_k_based, Fields{}).picture);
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
        EXPECT_EQ(form.picture().colour(s.x, s.y), s.grey * 0x010101u) << s.x << "," << s.y;
}

TEST(StartUp, Image1ShowsThePicturePixelForPixel) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage shown = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(500, 500));
    const Picture& picture = form.picture();
    int differing = 0;
    for (int y = 0; y < Picture::height; ++y)
        for (int x = 0; x < Picture::width; ++x)
            if ((shown.pixel(x, y) & 0xFFFFFFu) != picture.colour(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(StartUp, FirstActivationRedrawsOnceAndNeverAgain) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    // Editing a field runs nothing by itself.
    form.Edit3->setText("200");
    EXPECT_EQ(form.Edit4->text(), "73");

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Fields k200;
    k200.k = "200";
    const DrawResult first = core_draw(&draw_k_based, k200);
    EXPECT_EQ(fixture.fields(), first.fields);
    EXPECT_EQ(form.Edit4->text(), "59");
    EXPECT_EQ(form.picture(), first.picture);

    // Away to another window and back: no redraw.
    form.Edit3->setText("300");
    QWidget other;
    other.setGeometry(900, 600, 50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.Edit4->text(), "59");
    EXPECT_EQ(form.picture(), first.picture);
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
    TForm1 form(std::move(seams));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    form.Edit1->setText("x"); // the k-based draw fails while this stays
    form.Button1->click();
    QTest::qWait(50);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(form.Edit4->text(), "73");
    EXPECT_EQ(form.picture(), core_draw(&draw_k_based, Fields{}).picture);
}

} // namespace
} // namespace kestravel::app::testing
