// How the window shows its state: the menu bar's keyboard mode, the type group's frame and
// caption, the focused push button.

#include "main_window_fixture.hpp"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace kestravel::app::testing {
namespace {

void show_and_activate(MainWindow& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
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
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    ASSERT_NO_FATAL_FAILURE(show_and_activate(window));
    window.nField->setFocus();
    QMenuBar* bar = window.mainMenuBar;
    const QRect title = bar->actionGeometry(window.fileMenu->menuAction());
    const QColor highlight = bar->palette().color(QPalette::Active, QPalette::Highlight);
    ASSERT_EQ(pixels_of_colour(picture_of(bar), title, highlight), 0);

    QTest::keyPress(window.nField, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(window.nField, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_EQ(bar->activeAction(), window.fileMenu->menuAction());

    // Most of the title's box takes the highlight colour, as while its menu is open.
    EXPECT_GT(pixels_of_colour(picture_of(bar), title, highlight),
              title.width() * title.height() / 2);

    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_EQ(pixels_of_colour(picture_of(bar), title, highlight), 0);
}

// Rows from top to bottom where the column x leaves the background: the frame's lines.
std::vector<int> rows_off_background(const QImage& image, int x, QRgb background) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != background) rows.push_back(y);
    return rows;
}

TEST(TypeGroupLook, CaptionOnTheFrameLineAndBothItemsInsideTheFrameBelowIt) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QGroupBox* group = window.typeGroup;
    // The group's own drawing, without its items.
    QImage image(group->size(), QImage::Format_RGB32);
    group->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QRgb background = group->palette().color(QPalette::Window).rgb();

    // The caption: the dark text pixels in the left half.
    int caption_top = image.height(), caption_bottom = -1, caption_left = image.width(),
        caption_right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            if (qGray(image.pixel(x, y)) < 80) {
                caption_top = std::min(caption_top, y);
                caption_bottom = std::max(caption_bottom, y);
                caption_left = std::min(caption_left, x);
                caption_right = std::max(caption_right, x);
            }
    ASSERT_LE(caption_top, caption_bottom) << "no caption drawn";

    // The frame's top and bottom lines, right of the caption.
    const std::vector<int> lines = rows_off_background(image, image.width() - 20, background);
    ASSERT_GE(lines.size(), 2u);
    const int top_line = lines.front();
    const int bottom_line = lines.back();
    EXPECT_GT(top_line, caption_top);
    EXPECT_LT(top_line, caption_bottom);
    // The line stops short of the caption instead of running through its letters.
    const QRgb line = image.pixel(image.width() - 20, top_line);
    int line_left = image.width() - 20;
    while (line_left > 0 && image.pixel(line_left - 1, top_line) == line)
        --line_left;
    EXPECT_GT(line_left, caption_right);
    EXPECT_EQ(bottom_line, image.height() - 1);

    const QRect contents = group->contentsRect();
    const QRect first = window.bernoulliRadioButton->geometry();
    const QRect second = window.archimedesRadioButton->geometry();
    for (const QRect& item : {first, second}) {
        EXPECT_TRUE(contents.contains(item)) << item.y() << "+" << item.height();
        EXPECT_GT(item.top(), caption_bottom);
        EXPECT_LT(item.bottom(), bottom_line);
    }
    EXPECT_LT(first.bottom(), second.top());

    // Drawn with its items, the frame's lines and the caption are untouched.
    QImage whole(group->size(), QImage::Format_RGB32);
    group->render(&whole);
    int covered = 0;
    for (int x = 0; x < image.width(); ++x)
        for (const int y : {top_line, top_line + 1, bottom_line - 1, bottom_line})
            covered += whole.pixel(x, y) != image.pixel(x, y);
    EXPECT_EQ(covered, 0);
    EXPECT_EQ(whole.copy(0, 0, image.width(), caption_bottom + 1),
              image.copy(0, 0, image.width(), caption_bottom + 1));
}

// Pixels within depth of the image's edge that differ, and those further in.
struct Differences {
    int edge = 0;
    int inside = 0;
    int top = 0, bottom = 0, left = 0, right = 0; // inside, near each side
};

Differences differences(const QImage& a, const QImage& b) {
    constexpr int depth = 2;
    constexpr int near_side = 6;
    Differences d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            const int from_edge = std::min({x, y, a.width() - 1 - x, a.height() - 1 - y});
            if (from_edge < depth) {
                ++d.edge;
                continue;
            }
            ++d.inside;
            d.top += y < near_side;
            d.bottom += y >= a.height() - near_side;
            d.left += x < near_side;
            d.right += x >= a.width() - near_side;
        }
    return d;
}

struct FocusCase {
    const char* name;
    QPushButton* (*button)(MainWindow&);
    // The control before the button in the tab order, for a focus that comes by the Tab key;
    // nullptr: the program gives the focus (at start-up, or a click).
    QWidget* (*before)(MainWindow&);
};

void PrintTo(const FocusCase& c, std::ostream* out) {
    *out << c.name;
}

class FocusedButton : public ::testing::TestWithParam<FocusCase> {};

// The focus shows as a frame inside the button, however the focus came; the outline, where the
// default button shows that it is the default, stays as it was.
TEST_P(FocusedButton, ShowsAFocusFrameInsideItsOutline) {
    const FocusCase& c = GetParam();
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    ASSERT_NO_FATAL_FAILURE(show_and_activate(window));
    QPushButton* button = c.button(window);
    QWidget* before = c.before != nullptr ? c.before(window) : window.nField;
    before->setFocus();
    const QImage unfocused = picture_of(button);

    if (c.before != nullptr)
        QTest::keyClick(before, Qt::Key_Tab);
    else
        button->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button);
    const QImage focused = picture_of(button);

    const Differences d = differences(unfocused, focused);
    EXPECT_EQ(d.edge, 0);
    // A frame: changes along all four sides.
    EXPECT_GE(d.top, button->width() / 4);
    EXPECT_GE(d.bottom, button->width() / 4);
    EXPECT_GE(d.left, button->height() / 4);
    EXPECT_GE(d.right, button->height() / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FocusedButton,
    ::testing::Values(
        FocusCase{"DefaultKDrawButton_given", [](MainWindow& f) { return f.kDrawButton; }, nullptr},
        FocusCase{"DefaultKDrawButton_by_Tab", [](MainWindow& f) { return f.kDrawButton; },
                  [](MainWindow& f) -> QWidget* { return f.pDrawButton; }},
        FocusCase{"phiDrawButton_by_Tab", [](MainWindow& f) { return f.phiDrawButton; },
                  [](MainWindow& f) -> QWidget* { return f.pField; }},
        FocusCase{"phiDrawButton_given", [](MainWindow& f) { return f.phiDrawButton; }, nullptr},
        FocusCase{"closeButton_by_Tab", [](MainWindow& f) { return f.closeButton; },
                  [](MainWindow& f) -> QWidget* { return f.kDrawButton; }}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(DefaultButtonLook, ItsFrameIsTheOutlineNotTheFocusFrame) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    ASSERT_NO_FATAL_FAILURE(show_and_activate(window));
    window.nField->setFocus();
    const QImage as_default = picture_of(window.kDrawButton);
    window.kDrawButton->setDefault(false);
    const QImage plain = picture_of(window.kDrawButton);
    window.kDrawButton->setDefault(true);

    const Differences d = differences(plain, as_default);
    EXPECT_GE(d.edge, 2 * (window.kDrawButton->width() + window.kDrawButton->height()) / 2);
    // And a focused ordinary button does not take that outline (see FocusedButton), so the
    // two never look alike.
}

} // namespace
} // namespace kestravel::app::testing
