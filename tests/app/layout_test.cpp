// The window's fixed design: positions, texts, fonts, menu, window geometry.

#include "app/fonts.hpp"
#include "app/picture_view.hpp"
#include "main_window_fixture.hpp"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

// Tries the Qt classes that carry a visible text, under whichever accessor they use.
// QAbstractButton covers push buttons and radio buttons. A widget of another class gives an empty
// string, which is what the table expects of pictureView.
QString text_of(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    return {};
}

// A row of the design, in pixels relative to the central widget. The name is the widget's object
// name, by which the test finds it.
struct Control {
    const char* name;
    int left, top, width, height;
    const char* text;
};

TEST(Layout, EveryControlAtItsPlaceWithItsText) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    // The texts of the parameter fields as the window is designed; start-up then writes phi and p.
    const Control controls[] = {
        {"pictureView", 108, 0, 500, 500, ""},
        {"nLabel", 628, 12, 124, 20, "number of gratings"},
        {"nField", 668, 40, 41, 28, "3"},
        {"aLabel", 624, 100, 8, 20, "a"},
        {"aField", 636, 96, 85, 28, "10000"},
        {"aUnitLabel", 728, 100, 39, 20, "/1000"},
        {"kLabel", 624, 140, 8, 20, "k"},
        {"kField", 636, 136, 85, 28, "100"},
        {"kUnitLabel", 728, 140, 39, 20, "/1000"},
        {"kDrawButton", 628, 172, 109, 33, "k-based draw"},
        {"phiLabel", 620, 224, 13, 27, "\u03C6"},
        {"phiField", 636, 228, 85, 28, "73"},
        {"phiUnitLabel", 724, 232, 24, 20, "deg"},
        {"phiDrawButton", 628, 264, 109, 33, "phi-based draw"},
        {"pLabel", 620, 348, 8, 20, "p"},
        {"pField", 636, 344, 85, 28, "53"},
        {"pUnitLabel", 728, 348, 11, 20, "%"},
        {"pDrawButton", 628, 380, 109, 33, "p-based draw"},
        {"typeGroup", 624, 436, 137, 65, "type"},
        {"manualSaveButton", 5, 224, 96, 33, "manual save"},
        {"closeButton", 12, 444, 89, 45, "close(&C)"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // findChild searches at every depth, so the parent is checked separately below: geometry()
        // is relative to the parent, and the table's numbers hold only for direct children of the
        // central widget.
        const auto* widget = window.centralWidget()->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), window.centralWidget());
        const QRect rect = widget->geometry();
        EXPECT_EQ(rect.topLeft(), QPoint(c.left, c.top));
        // The table's texts are UTF-8, which matters for the phi sign.
        EXPECT_EQ(text_of(widget), QString::fromUtf8(c.text));
        // A label grows to its text when the stand-in face is wider or taller than the design's.
        if (qobject_cast<const QLabel*>(widget) != nullptr && c.name != std::string("phiLabel")) {
            // For these labels the design's size is a lower limit, and so is the size of the text
            // in the font in use. A label as wide as the design but narrower than its text still
            // fails, because the text would be cut off.
            const QFontMetrics metrics(widget->font());
            EXPECT_GE(rect.width(), c.width);
            EXPECT_GE(rect.width(), metrics.horizontalAdvance(c.text));
            EXPECT_GE(rect.height(), c.height);
            EXPECT_GE(rect.height(), metrics.height());
        } else {
            // Everything else keeps the exact size, phiLabel included, which must stay 13 by 27.
            EXPECT_EQ(rect.size(), QSize(c.width, c.height));
        }
    }
    // The radio buttons are checked for their text alone. It is compared letter by letter, so a
    // changed spelling fails.
    EXPECT_EQ(window.bernoulliRadioButton->text(), "Bernoulli's");
    EXPECT_EQ(window.archimedesRadioButton->text(), "Archemedes's");
    EXPECT_TRUE(window.kDrawButton->isDefault());
    EXPECT_FALSE(window.closeButton->icon().isNull());
    EXPECT_FALSE(window.windowTitle().isEmpty());
    EXPECT_FALSE(window.windowTitle().contains('\n'));
}

// The size hint is what the style wants for the text plus its margins in the current font. The
// design fixes the button's width, so a wider font shows up here as a hint larger than the button.
TEST(Layout, ButtonTextsFitTheirButtons) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    for (const QPushButton* button :
         {window.kDrawButton, window.manualSaveButton, window.phiDrawButton, window.pDrawButton}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width());
    }
}

// frameGeometry() includes the title bar and borders, so 792 by 563 is the outer size and the
// client area is smaller.
TEST(Layout, WindowAtFiveFiveWithOuterSize792By563) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    window.show();
    // The frame comes from the window system and is known only once the window is on screen. The
    // short wait afterwards lets late move and resize events be handled before measuring.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    EXPECT_EQ(window.frameGeometry(), QRect(5, 5, 792, 563));
    // The client area below the menu bar holds the whole panel.
    const QRect client = window.centralWidget()->geometry();
    // The limits are the far edges of typeGroup, which reaches furthest right and down in the
    // design: 624 + 137 = 761 and 436 + 65 = 501.
    EXPECT_GE(client.width(), 761);
    EXPECT_GE(client.height(), 501);
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // menu bar.
    EXPECT_EQ(client.top(), window.menuBar()->geometry().bottom() + 1);
}

// Separates the font asked for from the font found: QFontInfo describes the face Qt resolved,
// while font().family() returns the requested name.
TEST(Fonts, ImpactResolvesToTheHeavyCondensedStandIn) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    const QFontInfo info(window.centralWidget()->font());
    const QString family = family_name(info.family());
    ASSERT_TRUE(family == "Impact" || family == impact_stand_in) << family.toStdString();
    if (family == impact_stand_in) {
        EXPECT_GE(info.weight(), int(QFont::Bold));
    }
    EXPECT_EQ(info.pixelSize(), 16);
    // The requested name stays "Impact" even when another face is drawn.
    EXPECT_EQ(window.centralWidget()->font().family(), "Impact");
    // Every control but phiLabel uses it.
    for (const QWidget* widget : window.centralWidget()->findChildren<QWidget*>()) {
        if (widget == window.phiLabel) continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        // Compared with the face resolved for the central widget, so a control given a font of its
        // own fails whichever face is installed.
        EXPECT_EQ(QFontInfo(widget->font()).family(), info.family());
        EXPECT_EQ(widget->font().pixelSize(), 16);
    }
}

TEST(Fonts, PhiLabelShowsPhiBold21PixelsFromAFaceThatHasIt) {
    MainWindowFixture fixture;
    const QLabel* label = fixture.window().phiLabel;
    EXPECT_EQ(label->text(), QString(QChar(0x03C6)));
    const QFontInfo info(label->font());
    const QString family = family_name(info.family());
    EXPECT_TRUE(family == symbol_stand_in || family == "Symbol") << family.toStdString();
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(info.pixelSize(), 21);
    // inFont() asks whether the chosen face itself has the character; without it Qt could draw phi
    // from a fallback face and the family check above would say little.
    EXPECT_TRUE(QFontMetrics(label->font()).inFont(QChar(0x03C6)));
    // phiLabel does not grow with its text like the other labels, so the sign has to fit the fixed
    // width.
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(QChar(0x03C6)), label->width());
}

TEST(Menu, OneJapaneseMenuWithTwoItemsWithoutShortcuts) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    const QList<QAction*> menus = window.menuBar()->actions();
    // Fatal on a wrong count, because the entries are indexed below; the same holds for the items.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "ファイル");
    const QList<QAction*> items = window.fileMenu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], window.saveAction);
    EXPECT_EQ(items[0]->text(), "上書き保存");
    EXPECT_EQ(items[1], window.saveAsAction);
    EXPECT_EQ(items[1]->text(), "名前を付けて保存");
    // An ampersand in the text would make an Alt shortcut for the title or item, so its absence is
    // checked along with the explicit shortcuts.
    for (const QAction* action : {menus[0], items[0], items[1]}) {
        EXPECT_TRUE(action->shortcut().isEmpty());
        EXPECT_FALSE(action->text().contains('&'));
    }
    // The menu's text falls back to an installed Japanese face.
    EXPECT_TRUE(QFontDatabase::families(QFontDatabase::Japanese).contains("IPAGothic"));
}

} // namespace
} // namespace kestravel::app::testing
