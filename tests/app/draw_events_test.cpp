// Which events run which draw: Enter in the fields, the type selector, the three draw buttons.

#include "main_window_fixture.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

// Sends real key presses and clicks to a MainWindow held by a fixture, then looks at the texts and
// the picture it is left with. Most tests take the expected result from core_draw, which runs a
// draw function on the same fields without the window; others use fixed texts or greys. Many set a
// field first and watch phi, since a derived field changes only when a draw has run.
Fields with_k(const char* k) {
    Fields fields;
    fields.k = k;
    return fields;
}

// The widget is reached through a function because the window does not exist until the test body
// makes its fixture. The control's name becomes the test's name.
struct EnterCase {
    const char* control;
    QWidget* (*widget)(MainWindow&);
};

class EnterInAControl : public ::testing::TestWithParam<EnterCase> {};

// k 200 gives a phi unlike the one the window starts with, 59 instead of 73, so the fields can
// match only if Enter really ran the draw.
TEST_P(EnterInAControl, RunsTheKBasedDraw) {
    MainWindowFixture fixture;
    fixture.setFields(with_k("200"));
    QTest::keyClick(GetParam().widget(fixture.window()), Qt::Key_Return);
    const DrawResult expected = core_draw(&draw_k_based, with_k("200"));
    EXPECT_EQ(fixture.fields(), expected.fields);
    EXPECT_EQ(fixture.window().picture(), expected.picture);
}

INSTANTIATE_TEST_SUITE_P(
    EachTextFieldAndTheRadioGroup, EnterInAControl,
    ::testing::Values(EnterCase{"aField", [](MainWindow& f) -> QWidget* { return f.aField; }},
                      EnterCase{"nField", [](MainWindow& f) -> QWidget* { return f.nField; }},
                      EnterCase{"kField", [](MainWindow& f) -> QWidget* { return f.kField; }},
                      EnterCase{"phiField", [](MainWindow& f) -> QWidget* { return f.phiField; }},
                      EnterCase{"pField", [](MainWindow& f) -> QWidget* { return f.pField; }},
                      EnterCase{"bernoulliRadioButton",
                                [](MainWindow& f) -> QWidget* { return f.bernoulliRadioButton; }}),
    [](const auto& case_info) { return std::string(case_info.param.control); });

TEST(Enter, KeypadEnterCountsAndModifiedEnterDoesNot) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    window.kField->setText("200");
    for (const Qt::KeyboardModifier modifier :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(window.kField, Qt::Key_Return, modifier);
    // The k field already says 200, but phi still belongs to the old k: none of the three modified
    // presses has drawn.
    EXPECT_EQ(window.phiField->text(), "73");
    // The keypad's Enter carries a modifier of its own, so the window cannot simply refuse every
    // modifier.
    QTest::keyClick(window.kField, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(window.phiField->text(), "59");
}

TEST(TypeSelector, ARealChangeRedrawsFromTheKField) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    // A phi-based draw first: the type change redraws from the k field all the same.
    window.phiField->setText("30");
    window.phiDrawButton->click();
    ASSERT_EQ(window.kField->text(), "577");

    QTest::mouseClick(window.archimedesRadioButton, Qt::LeftButton);
    // The fields are read after the click, so they already hold the new type. Drawing from k once
    // more must then leave them, and the picture, as they are.
    Fields expected_fields = fixture.fields();
    const DrawResult expected = core_draw(&draw_k_based, expected_fields);
    EXPECT_EQ(expected.fields.type, SpiralType::Archimedes);
    EXPECT_EQ(fixture.fields(), expected.fields);
    EXPECT_EQ(window.picture(), expected.picture);
}

// Fixed greys notice a change in the core's drawing, which a comparison with core_draw would
// simply follow.
TEST(TypeSelector, ArchimedeanDefaultsGiveTheKnownGreys) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    QTest::mouseClick(window.archimedesRadioButton, Qt::LeftButton);
    struct Sample {
        int x, y;
        std::uint32_t grey;
    };
    for (const Sample s :
         {Sample{0, 0, 126}, {375, 125, 176}, {100, 400, 127}, {250, 0, 254}, {0, 250, 144}})
        EXPECT_EQ(window.picture().colour(s.x, s.y), s.grey * 0x010101u) << s.x << "," << s.y;
}

TEST(TypeSelector, ChoosingTheSelectedItemAgainRunsNothing) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    window.kField->setText("200");
    // This type is selected from the start, so the click changes nothing and the k of 200 waits in
    // its field.
    QTest::mouseClick(window.bernoulliRadioButton, Qt::LeftButton);
    EXPECT_EQ(window.phiField->text(), "73");

    QTest::mouseClick(window.archimedesRadioButton, Qt::LeftButton);
    // The real change picks up the waiting 200. If it did not, the check below that phi stays at
    // 59 would mean nothing.
    ASSERT_EQ(window.phiField->text(), "59");
    window.kField->setText("300");
    const Picture before = window.picture();
    QTest::mouseClick(window.archimedesRadioButton, Qt::LeftButton);
    EXPECT_EQ(window.phiField->text(), "59");
    EXPECT_EQ(window.picture(), before);
}

// One row of the button table: the button to click, the core's draw it should run, the fields
// typed beforehand and the texts expected afterwards. The button is looked up by a function, as
// the window is made later.
struct ButtonCase {
    const char* name;
    QPushButton* (*button)(MainWindow&);
    void (*draw)(Fields&, Picture&);
    Fields input;
    const char* n_after;
    const char* k_after;
    const char* phi_after;
    const char* p_after;
};

// Fields not passed here, such as the type, keep the defaults of Fields.
Fields input(const char* n, const char* k, const char* phi, const char* p) {
    Fields fields;
    fields.n = n;
    fields.k = k;
    fields.phi = phi;
    fields.p = p;
    return fields;
}

class DrawButton : public ::testing::TestWithParam<ButtonCase> {};

// The result is checked twice: against the core, so that the window adds nothing of its own, and
// against fixed texts, so that a change in the core's results is noticed too.
TEST_P(DrawButton, WritesTheDerivedFieldsAndDrawsWhatTheCoreDraws) {
    const ButtonCase& c = GetParam();
    MainWindowFixture fixture;
    fixture.setFields(c.input);
    c.button(fixture.window())->click();
    const DrawResult expected = core_draw(c.draw, c.input);
    EXPECT_EQ(fixture.fields(), expected.fields);
    EXPECT_EQ(fixture.window().picture(), expected.picture);
    EXPECT_EQ(fixture.window().nField->text(), c.n_after);
    EXPECT_EQ(fixture.window().kField->text(), c.k_after);
    EXPECT_EQ(fixture.window().phiField->text(), c.phi_after);
    EXPECT_EQ(fixture.window().pField->text(), c.p_after);
    EXPECT_TRUE(fixture.error_boxes.empty());
}

// The first three texts fit tan(phi) = 1 / (n * k) with k in thousandths: phi 30 and n 3 give 1 /
// (3 * 0.577) = 0.577, so k is 577. At phi 90 the draw sets n to 0 and leaves k at 100.
INSTANTIATE_TEST_SUITE_P(
    Table, DrawButton,
    ::testing::Values(
        ButtonCase{"k_based", [](MainWindow& f) { return f.kDrawButton; }, &draw_k_based,
                   input("3", "-100", "45", "80"), "3", "-100", "-73", "187"},
        ButtonCase{"phi_based_30", [](MainWindow& f) { return f.phiDrawButton; }, &draw_phi_based,
                   input("3", "100", "30", "80"), "3", "577", "30", "3"},
        ButtonCase{"phi_based_90_rings", [](MainWindow& f) { return f.phiDrawButton; },
                   &draw_phi_based, input("3", "100", "90", "80"), "0", "100", "90", "53"},
        ButtonCase{"p_based_50", [](MainWindow& f) { return f.pDrawButton; }, &draw_p_based,
                   input("3", "100", "45", "50"), "3", "110", "72", "50"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace kestravel::app::testing
