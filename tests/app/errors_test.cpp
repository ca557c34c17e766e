// Every failure of a command reaches the one error box, with its exact text; the fields stay as
// the command left them and the picture keeps the last completed draw.

#include "grating/error.hpp"
#include "main_window_fixture.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

// One row of the table. The button and the core command must belong together: the test runs both
// on the same input and compares what they leave behind. The function pointer for the button takes
// the window as an argument because each test builds its own.
struct FailureCase {
    const char* name;
    QPushButton* (*button)(MainWindow&);
    void (*draw)(Fields&, Picture&);
    Fields input;
    const char* box_text;
};

// The parameters stay raw text, so a row can hold something that is no number, such as "abc". The
// type is fixed to Logarithmic.
Fields fields_with(const char* n, const char* a, const char* k, const char* phi, const char* p) {
    return Fields{n, a, k, phi, p, SpiralType::Logarithmic};
}

class CommandFailure : public ::testing::TestWithParam<FailureCase> {};

// Runs the command twice, once through the window's button and once directly on the core, and uses
// the second run to tell which fields the first should have changed.
TEST_P(CommandFailure, ShowsTheErrorBoxAndKeepsWhatTheCommandWrote) {
    const FailureCase& c = GetParam();
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    fixture.setFields(c.input);
    // A copy, taken before the click, because window.picture() is read again afterwards.
    const Picture before = window.picture();

    c.button(window)->click();

    // The core stops at the same place: the panel must show exactly its fields.
    Fields expected = c.input;
    // The core needs a picture to draw on, but what it leaves there is not compared; the window
    // has to match the copy from before the click.
    Picture scratch = before;
    EXPECT_THROW(c.draw(expected, scratch), Error);
    EXPECT_EQ(fixture.fields(), expected);
    EXPECT_EQ(window.picture(), before);
    // Fatal on a wrong count, because the next line indexes the first box.
    ASSERT_EQ(fixture.error_boxes.size(), 1u);
    EXPECT_EQ(fixture.error_boxes[0].text.toStdString(), c.box_text);
}

// The wide-digit row shows that full-width digits are refused and quoted back as typed. In the
// last row phi is 90 and k is unreadable: the box must name k, so the phi-based draw reads k's
// text in that case too. The row's name becomes the test's name, so it has to be unique and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EachKindOfFailure, CommandFailure,
    ::testing::Values(
        FailureCase{"not_a_number", [](MainWindow& f) { return f.kDrawButton; }, &draw_k_based,
                    fields_with("3", "10000", "abc", "73", "53"), "'abc' は数値ではありません."},
        FailureCase{"not_a_number_wide_digits", [](MainWindow& f) { return f.phiDrawButton; },
                    &draw_phi_based, fields_with("3", "10000", "100", "１２", "53"),
                    "'１２' は数値ではありません."},
        FailureCase{"division_by_zero_k_0", [](MainWindow& f) { return f.kDrawButton; },
                    &draw_k_based, fields_with("3", "10000", "0", "73", "53"),
                    "0 による浮動小数点数除算."},
        FailureCase{"division_by_zero_p_0", [](MainWindow& f) { return f.pDrawButton; },
                    &draw_p_based, fields_with("3", "10000", "100", "73", "0"),
                    "0 による浮動小数点数除算."},
        FailureCase{"invalid_operation_p_negative", [](MainWindow& f) { return f.pDrawButton; },
                    &draw_p_based, fields_with("3", "10000", "100", "73", "-1"),
                    "不正な浮動小数点数演算命令."},
        FailureCase{"invalid_operation_rounding", [](MainWindow& f) { return f.kDrawButton; },
                    &draw_k_based, fields_with("3", "10000", "-10000", "73", "53"),
                    "不正な浮動小数点数演算命令."},
        FailureCase{"overflow", [](MainWindow& f) { return f.kDrawButton; }, &draw_k_based,
                    fields_with("3", "10000", "-2147483648", "73", "53"),
                    "浮動小数点数のオーバーフロー."},
        FailureCase{"phi_90_then_bad_k", [](MainWindow& f) { return f.phiDrawButton; },
                    &draw_phi_based, fields_with("3", "10000", "x", "90", "53"),
                    "'x' は数値ではありません."}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ErrorBox, StopIconOneOkButtonApplicationTitleModal) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    // With k = 0 the draw writes phi 90 and p 100 over the start-up 73 and 53, then stops, so the
    // last two checks can tell a partly finished command from one that wrote nothing.
    window.kField->setText("0");
    window.kDrawButton->click();
    ASSERT_EQ(fixture.error_boxes.size(), 1u);
    const ErrorBoxSeen& box = fixture.error_boxes[0];
    EXPECT_EQ(box.title, "Kestravel");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    // The fields stay as the draw left them: phi and p were written before the division.
    EXPECT_EQ(window.phiField->text(), "90");
    EXPECT_EQ(window.pField->text(), "100");
}

TEST(ErrorBox, TheProgramCarriesOnAfterwards) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();
    window.aField->setText("0");
    window.kDrawButton->click();
    ASSERT_EQ(fixture.error_boxes.size(), 1u);
    window.aField->setText("20000");
    window.kDrawButton->click();
    // Still the one box of the first draw, so the second draw added none.
    EXPECT_EQ(fixture.error_boxes.size(), 1u);
    // Built from default Fields, not read from the panel, so anything the failed draw left behind
    // that alters the new picture shows up here.
    Fields a20;
    a20.a = "20000";
    EXPECT_EQ(window.picture(), core_draw(&draw_k_based, a20).picture);
}

} // namespace
} // namespace kestravel::app::testing
