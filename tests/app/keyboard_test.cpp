// The keyboard rules: Enter, C and Alt+C, Escape, and the tab order.

#include "form_fixture.hpp"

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

void show_and_activate(TForm1& form) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

struct KeyCase {
    const char* name;
    QWidget* (*widget)(TForm1&);
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
};

class KeyOnAControl : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyOnAControl, ClosesTheWindowOrNot) {
    const KeyCase& c = GetParam();
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    const Fields before = fixture.fields();
    QWidget* target = c.widget(form);
    target->setFocus();

    QTest::keyClick(target, c.key, c.modifiers);

    EXPECT_EQ(form.isVisible(), !c.closes);
    if (!c.closes) {
        EXPECT_EQ(fixture.fields(), before);
    }
    EXPECT_TRUE(fixture.error_boxes.empty());
}

QWidget* button1(TForm1& f) {
    return f.Button1;
}
QWidget* button3(TForm1& f) {
    return f.Button3;
}
QWidget* bitbtn1(TForm1& f) {
    return f.BitBtn1;
}
QWidget* radio(TForm1& f) {
    return f.RadioGroup1Bernoulli;
}
QWidget* edit2(TForm1& f) {
    return f.Edit2;
}
QWidget* menu_bar(TForm1& f) {
    return f.MainMenu1;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyOnAControl,
    ::testing::Values(KeyCase{"C_on_Button1", &button1, Qt::Key_C, Qt::NoModifier, true},
                      KeyCase{"C_on_Button3", &button3, Qt::Key_C, Qt::NoModifier, true},
                      KeyCase{"C_on_radio", &radio, Qt::Key_C, Qt::NoModifier, true},
                      KeyCase{"AltC_on_Button1", &button1, Qt::Key_C, Qt::AltModifier, true},
                      KeyCase{"AltC_in_text_field", &edit2, Qt::Key_C, Qt::AltModifier, true},
                      KeyCase{"AltC_on_radio", &radio, Qt::Key_C, Qt::AltModifier, true},
                      KeyCase{"AltC_on_menu_bar", &menu_bar, Qt::Key_C, Qt::AltModifier, true},
                      KeyCase{"Enter_on_BitBtn1", &bitbtn1, Qt::Key_Return, Qt::NoModifier, true},
                      KeyCase{"CtrlC_on_Button1", &button1, Qt::Key_C, Qt::ControlModifier, false},
                      KeyCase{"Escape_on_Button1", &button1, Qt::Key_Escape, Qt::NoModifier, false},
                      KeyCase{"Escape_in_text_field", &edit2, Qt::Key_Escape, Qt::NoModifier,
                              false},
                      KeyCase{"Escape_on_radio", &radio, Qt::Key_Escape, Qt::NoModifier, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Keyboard, CInATextFieldIsTyped) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Edit2->setFocus();
    form.Edit2->end(false);
    QTest::keyClick(form.Edit2, Qt::Key_C);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Edit2->text(), "3c");
}

TEST(Keyboard, CRightAfterStartUpCloses) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    ASSERT_EQ(QApplication::focusWidget(), form.Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C);
    EXPECT_FALSE(form.isVisible());
}

TEST(Keyboard, EnterOnAPushButtonClicksThatButton) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Edit4->setText("30");
    form.Button3->setFocus();
    QTest::keyClick(form.Button3, Qt::Key_Return);
    EXPECT_EQ(form.Edit3->text(), "577"); // the phi-based draw, not the default button's

    fixture.answers.push_back(cancel());
    form.Button2->setFocus();
    QTest::keyClick(form.Button2, Qt::Key_Return);
    EXPECT_EQ(fixture.dialogs.size(), 1u);
}

// Alt pressed and released alone, as a user does: the menu bar takes the keyboard.
void press_alt_alone(TForm1& form) {
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_EQ(form.MainMenu1->activeAction(), form.file1->menuAction());
    ASSERT_EQ(QApplication::focusWidget(), form.MainMenu1);
}

TEST(MenuBarKeyboardMode, EscapeLeavesItAndTypingGoesToTheFieldAgain) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Edit2->setFocus();
    form.Edit2->end(false);

    ASSERT_NO_FATAL_FAILURE(press_alt_alone(form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    EXPECT_EQ(form.MainMenu1->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7);
    EXPECT_EQ(form.Edit2->text().toStdString(), "37");
    EXPECT_TRUE(form.isVisible());
}

TEST(MenuBarKeyboardMode, AltAgainLeavesItToo) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Edit3->setFocus();

    ASSERT_NO_FATAL_FAILURE(press_alt_alone(form));
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);

    EXPECT_EQ(form.MainMenu1->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit3);
}

TEST(MenuBarKeyboardMode, EscapeClosesTheOpenMenuThenLeavesTheMenuBar) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Button3->setFocus();

    ASSERT_NO_FATAL_FAILURE(press_alt_alone(form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == form.file1; }));

    QTest::keyClick(form.file1, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_FALSE(form.file1->isVisible());
    // As in any Qt program the title stays selected; a second Escape gives the keyboard back.
    EXPECT_EQ(form.MainMenu1->activeAction(), form.file1->menuAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(form.MainMenu1->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form.Button3);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(fixture.dialogs.empty());
}

TEST(MenuBarKeyboardMode, EscapeClosesAMenuOpenedWithTheMouse) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    form.Edit1->setFocus();
    const QRect title = form.MainMenu1->actionGeometry(form.file1->menuAction());

    QTest::mouseClick(form.MainMenu1, Qt::LeftButton, Qt::NoModifier, title.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == form.file1; }));
    QTest::keyClick(form.file1, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    EXPECT_EQ(form.MainMenu1->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
    EXPECT_TRUE(fixture.dialogs.empty());
}

TEST(Keyboard, TabVisitsTheControlsInOrder) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    show_and_activate(form);
    const std::vector<QWidget*> expected = {form.Button1,
                                            form.BitBtn1,
                                            form.Edit2,
                                            form.Button2,
                                            form.Edit1,
                                            form.Edit3,
                                            form.RadioGroup1Bernoulli,
                                            form.Edit4,
                                            form.Edit5,
                                            form.Button3,
                                            form.Button4,
                                            form.Button1};
    std::vector<QWidget*> visited = {QApplication::focusWidget()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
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
