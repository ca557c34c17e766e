// How the window shows its state: the menu bar's keyboard mode, the type group's frame and
// caption, the focused push button.

#include "form_fixture.hpp"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

void show_and_activate(TForm1& form) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

QImage picture_of(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int pixels_of_colour(const QImage& image, const QRect& area, QColor colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

TEST(MenuBarLook, TheTitleIsHighlightedWhileTheMenuBarHasTheKeyboard) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Edit2->setFocus();
    QMenuBar* bar = form.MainMenu1;
    const QRect title = bar->actionGeometry(form.file1->menuAction());
    const QColor highlight = bar->palette().color(QPalette::Active, QPalette::Highlight);
    ASSERT_EQ(pixels_of_colour(picture_of(bar), title, highlight), 0);

    QTest::keyPress(form.Edit2, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(form.Edit2, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_EQ(bar->activeAction(), form.file1->menuAction());

    // Most of the title's box takes the highlight colour, as while its menu is open.
    EXPECT_GT(pixels_of_colour(picture_of(bar), title, highlight), title.width() * title.height() / 2);

    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_EQ(pixels_of_colour(picture_of(bar), title, highlight), 0);
}

} // namespace
} // namespace kestravel::app::testing
