// The keyboard rules: Enter, C and Alt+C, Escape, and the tab order.

#include "main_window_fixture.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

// Qt reports a focus widget only for an active window, so tests that set or read the focus call
// this first. The assertion leaves this helper alone; the calling test runs on.
void show_and_activate(MainWindow& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// One key pressed on one control. The field closes holds the expected result: true when the window
// must be hidden afterwards.
struct KeyCase {
    const char* name;
    QWidget* (*widget)(MainWindow&);
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
};

class KeyOnAControl : public ::testing::TestWithParam<KeyCase> {};

// Judges the key by whether the window is still visible, and for keys that must not close it also
// by the panel's text staying the same.
TEST_P(KeyOnAControl, ClosesTheWindowOrNot) {
    const KeyCase& c = GetParam();
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    // Catches a key that is typed instead of ignored: Escape in the n field must leave the "3" as
    // it was.
    const Fields before = fixture.fields();
    QWidget* target = c.widget(window);
    target->setFocus();

    // Sent to the control itself and not to the current focus widget, so the row tests the control
    // it names.
    QTest::keyClick(target, c.key, c.modifiers);

    EXPECT_EQ(window.isVisible(), !c.closes);
    if (!c.closes) {
        EXPECT_EQ(fixture.fields(), before);
    }
    EXPECT_TRUE(fixture.error_boxes.empty());
}

// These getters return QWidget* although the members have different classes, because a function
// pointer in KeyCase must match its signature exactly.
QWidget* k_draw_button(MainWindow& f) {
    return f.kDrawButton;
}
QWidget* phi_draw_button(MainWindow& f) {
    return f.phiDrawButton;
}
QWidget* close_button(MainWindow& f) {
    return f.closeButton;
}
QWidget* bernoulli_radio_button(MainWindow& f) {
    return f.bernoulliRadioButton;
}
QWidget* n_field(MainWindow& f) {
    return f.nField;
}
QWidget* menu_bar(MainWindow& f) {
    return f.mainMenuBar;
}

// Plain C closes from push buttons and radio buttons, Alt+C also from a text field and the menu
// bar, while Ctrl+C and Escape leave the window open. Plain C in a text field is not a row here:
// it changes the field, which the rows that do not close forbid, so it has its own test.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyOnAControl,
    ::testing::Values(
        KeyCase{"C_on_kDrawButton", &k_draw_button, Qt::Key_C, Qt::NoModifier, true},
        KeyCase{"C_on_phiDrawButton", &phi_draw_button, Qt::Key_C, Qt::NoModifier, true},
        KeyCase{"C_on_radio", &bernoulli_radio_button, Qt::Key_C, Qt::NoModifier, true},
        KeyCase{"AltC_on_kDrawButton", &k_draw_button, Qt::Key_C, Qt::AltModifier, true},
        KeyCase{"AltC_in_text_field", &n_field, Qt::Key_C, Qt::AltModifier, true},
        KeyCase{"AltC_on_radio", &bernoulli_radio_button, Qt::Key_C, Qt::AltModifier, true},
        KeyCase{"AltC_on_menu_bar", &menu_bar, Qt::Key_C, Qt::AltModifier, true},
        KeyCase{"Enter_on_closeButton", &close_button, Qt::Key_Return, Qt::NoModifier, true},
        KeyCase{"CtrlC_on_kDrawButton", &k_draw_button, Qt::Key_C, Qt::ControlModifier, false},
        KeyCase{"Escape_on_kDrawButton", &k_draw_button, Qt::Key_Escape, Qt::NoModifier, false},
        KeyCase{"Escape_in_text_field", &n_field, Qt::Key_Escape, Qt::NoModifier, false},
        KeyCase{"Escape_on_radio", &bernoulli_radio_button, Qt::Key_Escape, Qt::NoModifier, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Keyboard, CInATextFieldIsTyped) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    window.nField->setFocus();
    // Puts the cursor at the end with nothing selected. The letter is then appended to the
    // start-up "3", giving "3c"; with the text selected it would replace the digit.
    window.nField->end(false);
    QTest::keyClick(window.nField, Qt::Key_C);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.nField->text(), "3c");
}

TEST(Keyboard, CRightAfterStartUpCloses) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    // Checks where the focus lands without any setFocus call. The key below goes to that widget,
    // and plain C closes from there because it is a button and not a text field.
    ASSERT_EQ(QApplication::focusWidget(), window.kDrawButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C);
    EXPECT_FALSE(window.isVisible());
}

// kDrawButton is the default button, so Enter could reach it instead of the focused one. The test
// picks two other buttons whose effects differ from a k-based draw: a changed k and a save dialog.
TEST(Keyboard, EnterOnAPushButtonClicksThatButton) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    // A phi-based draw computes k from this 30 and writes 577 over the start-up 100. A k-based
    // draw would go the other way and overwrite phi.
    window.phiField->setText("30");
    window.phiDrawButton->setFocus();
    QTest::keyClick(window.phiDrawButton, Qt::Key_Return);
    EXPECT_EQ(window.kField->text(), "577"); // the phi-based draw, not the default button's

    // Queued before the key press, because the fixture reports a failure when a dialog appears
    // with no answer waiting.
    fixture.answers.push_back(cancel());
    window.manualSaveButton->setFocus();
    QTest::keyClick(window.manualSaveButton, Qt::Key_Return);
    EXPECT_EQ(fixture.dialogs.size(), 1u);
}

// Alt pressed and released alone, as a user does: the menu bar takes the keyboard.
void press_alt_alone(MainWindow& window) {
    // The focus widget is looked up anew for both events, since it can change between them. The
    // assertions below end this helper but not its caller, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_EQ(window.mainMenuBar->activeAction(), window.fileMenu->menuAction());
    ASSERT_EQ(QApplication::focusWidget(), window.mainMenuBar);
}

// Leaving the menu bar has to restore both the focus and normal typing, so the test ends by typing
// a digit.
TEST(MenuBarKeyboardMode, EscapeLeavesItAndTypingGoesToTheFieldAgain) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    window.nField->setFocus();
    window.nField->end(false);

    ASSERT_NO_FATAL_FAILURE(press_alt_alone(window));
    // The menu bar has the focus now, so this Escape goes to it and not to the n field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    EXPECT_EQ(window.mainMenuBar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window.nField);
    // The cursor was at the end of "3" before Alt, so "37" shows that the digit reached the field
    // and that the cursor kept its place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7);
    EXPECT_EQ(window.nField->text().toStdString(), "37");
    EXPECT_TRUE(window.isVisible());
}

TEST(MenuBarKeyboardMode, AltAgainLeavesItToo) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    window.kField->setFocus();

    ASSERT_NO_FATAL_FAILURE(press_alt_alone(window));
    // This second Alt goes to the menu bar, which took the focus after the first one.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);

    EXPECT_EQ(window.mainMenuBar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window.kField);
}

// Starts from a push button, so the focus must return to a control that takes no text. Two Escapes
// are needed: the first closes the popup, the second leaves the menu bar.
TEST(MenuBarKeyboardMode, EscapeClosesTheOpenMenuThenLeavesTheMenuBar) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    window.phiDrawButton->setFocus();

    ASSERT_NO_FATAL_FAILURE(press_alt_alone(window));
    // Down opens the menu of the selected title. The popup may appear a little later, so the next
    // step waits for it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activePopupWidget() == window.fileMenu; }));

    // Sent to the menu by name, because an open popup takes the keyboard without becoming the
    // window's focus widget.
    QTest::keyClick(window.fileMenu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_FALSE(window.fileMenu->isVisible());
    // As in any Qt program the title stays selected; a second Escape gives the keyboard back.
    EXPECT_EQ(window.mainMenuBar->activeAction(), window.fileMenu->menuAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(window.mainMenuBar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window.phiDrawButton);
    EXPECT_TRUE(window.isVisible());
    // No menu item may have been triggered on the way, since both items can open the save dialog.
    EXPECT_TRUE(fixture.dialogs.empty());
}

// The same way out as after Alt, but entered by a click, so the focus to restore is the one the a
// field had before the mouse was used.
TEST(MenuBarKeyboardMode, EscapeClosesAMenuOpenedWithTheMouse) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    window.aField->setFocus();
    // The rectangle is in the menu bar's own coordinates, the ones mouseClick expects for that
    // widget, so its centre is used as it is.
    const QRect title = window.mainMenuBar->actionGeometry(window.fileMenu->menuAction());

    QTest::mouseClick(window.mainMenuBar, Qt::LeftButton, Qt::NoModifier, title.center());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activePopupWidget() == window.fileMenu; }));
    QTest::keyClick(window.fileMenu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // The first Escape closed the popup; this one takes the keyboard away from the menu bar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    EXPECT_EQ(window.mainMenuBar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window.aField);
    EXPECT_TRUE(fixture.dialogs.empty());
}

// The list has 12 entries for 11 Tab presses: it starts with the widget that has the focus after
// start-up and ends with the same one, so a full round is checked. The other radio button is
// missing because Tab stops at the checked button of an exclusive group.
TEST(Keyboard, TabVisitsTheControlsInOrder) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    show_and_activate(window);
    const std::vector<QWidget*> expected = {
        window.kDrawButton,          window.closeButton, window.nField,
        window.manualSaveButton,     window.aField,      window.kField,
        window.bernoulliRadioButton, window.phiField,    window.pField,
        window.phiDrawButton,        window.pDrawButton, window.kDrawButton};
    std::vector<QWidget*> visited = {QApplication::focusWidget()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    // Compares object names instead of pointers, so that a failure prints a readable order. A lost
    // focus shows up as "(none)" and does not crash the test.
    const auto names = [](const std::vector<QWidget*>& widgets) {
        std::vector<std::string> out;
        for (const QWidget* w : widgets)
            out.push_back(w != nullptr ? w->objectName().toStdString() : "(none)");
        return out;
    };
    EXPECT_EQ(names(visited), names(expected));
}

} // namespace
} // namespace kestravel::app::testing
