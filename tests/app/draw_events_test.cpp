// Which events run which draw: Enter in the fields, the type selector, the three draw buttons.

#include "form_fixture.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kestravel::app::testing {
namespace {

Fields with_k(const char* k) {
    Fields fields;
    fields.k = k;
    return fields;
}

struct EnterCase {
    const char* control;
    QWidget* (*widget)(TForm1&);
};

class EnterInAControl : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterInAControl, RunsTheKBasedDraw) {
    FormFixture fixture;
    fixture.setFields(with_k("200"));
    QTest::keyClick(GetParam().widget(fixture.form()), Qt::Key_Return);
    const DrawResult expected = core_draw(&draw_k_based, with_k("200"));
    EXPECT_EQ(fixture.fields(), expected.fields);
    EXPECT_EQ(fixture.form().picture(), expected.picture);
}

INSTANTIATE_TEST_SUITE_P(
    EachTextFieldAndTheRadioGroup, EnterInAControl,
    ::testing::Values(EnterCase{"Edit1", [](TForm1& f) -> QWidget* { return f.Edit1; }},
                      EnterCase{"Edit2", [](TForm1& f) -> QWidget* { return f.Edit2; }},
                      EnterCase{"Edit3", [](TForm1& f) -> QWidget* { return f.Edit3; }},
                      EnterCase{"Edit4", [](TForm1& f) -> QWidget* { return f.Edit4; }},
                      EnterCase{"Edit5", [](TForm1& f) -> QWidget* { return f.Edit5; }},
                      EnterCase{"Bernoulli",
                                [](TForm1& f) -> QWidget* { return f.RadioGroup1Bernoulli; }}),
    [](const auto& case_info) { return std::string(case_info.param.control); });

TEST(Enter, KeypadEnterCountsAndModifiedEnterDoesNot) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    form.Edit3->setText("200");
    for (const Qt::KeyboardModifier modifier :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(form.Edit3, Qt::Key_Return, modifier);
    EXPECT_EQ(form.Edit4->text(), "73");
    QTest::keyClick(form.Edit3, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form.Edit4->text(), "59");
}

TEST(TypeSelector, ARealChangeRedrawsFromTheKField) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    // A phi-based draw first: the type change redraws from the k field all the same.
    form.Edit4->setText("30");
    form.Button3->click();
    ASSERT_EQ(form.Edit3->text(), "577");

    QTest::mouseClick(form.RadioGroup1Archimedes, Qt::LeftButton);
    Fields expected_fields = fixture.fields();
    const DrawResult expected = core_draw(&draw_k_based, expected_fields);
    EXPECT_EQ(expected.fields.type, SpiralType::Archimedes);
    EXPECT_EQ(fixture.fields(), expected.fields);
    EXPECT_EQ(form.picture(), expected.picture);
}

TEST(TypeSelector, ArchimedeanDefaultsGiveTheKnownGreys) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    QTest::mouseClick(form.RadioGroup1Archimedes, Qt::LeftButton);
    struct Sample {
        int x, y;
        std::uint32_t grey;
    };
    for (const Sample s :
         {Sample{0, 0, 126}, {375, 125, 176}, {100, 400, 127}, {250, 0, 254}, {0, 250, 144}})
        EXPECT_EQ(form.picture().colour(s.x, s.y), s.grey * 0x010101u) << s.x << "," << s.y;
}

TEST(TypeSelector, ChoosingTheSelectedItemAgainRunsNothing) {
    FormFixture fixture;
    TForm1& form = fixture.form();
    form.Edit3->setText("200");
    QTest::mouseClick(form.RadioGroup1Bernoulli, Qt::LeftButton);
    EXPECT_EQ(form.Edit4->text(), "73");

    QTest::mouseClick(form.RadioGroup1Archimedes, Qt::LeftButton);
    ASSERT_EQ(form.Edit4->text(), "59");
    form.Edit3->setText("300");
    const Picture before = form.picture();
    QTest::mouseClick(form.RadioGroup1Archimedes, Qt::LeftButton);
    EXPECT_EQ(form.Edit4->text(), "59");
    EXPECT_EQ(form.picture(), before);
}

struct ButtonCase {
    const char* name;
    QPushButton* (*button)(TForm1&);
    void (*draw)(Fields&, Picture&);
    Fields input;
    const char* n_after;
    const char* k_after;
    const char* phi_after;
    const char* p_after;
};

Fields input(const char* n, const char* k, const char* phi, const char* p) {
    Fields fields;
    fields.n = n;
    fields.k = k;
    fields.phi = phi;
    fields.p = p;
    return fields;
}

class DrawButton : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(DrawButton, WritesTheDerivedFieldsAndDrawsWhatTheCoreDraws) {
    const ButtonCase& c = GetParam();
    FormFixture fixture;
    fixture.setFields(c.input);
    c.button(fixture.form())->click();
    const DrawResult expected = core_draw(c.draw, c.input);
    EXPECT_EQ(fixture.fields(), expected.fields);
    EXPECT_EQ(fixture.form().picture(), expected.picture);
    EXPECT_EQ(fixture.form().Edit2->text(), c.n_after);
    EXPECT_EQ(fixture.form().Edit3->text(), c.k_after);
    EXPECT_EQ(fixture.form().Edit4->text(), c.phi_after);
    EXPECT_EQ(fixture.form().Edit5->text(), c.p_after);
    EXPECT_TRUE(fixture.error_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DrawButton,
    ::testing::Values(ButtonCase{"k_based", [](TForm1& f) { return f.Button1; }, &draw_k_based,
                                 input("3", "-100", "45", "80"), "3", "-100", "-73", "187"},
                      ButtonCase{"phi_based_30", [](TForm1& f) { return f.Button3; },
                                 &draw_phi_based, input("3", "100", "30", "80"), "3", "577", "30",
                                 "3"},
                      ButtonCase{"phi_based_90_rings", [](TForm1& f) { return f.Button3; },
                                 &draw_phi_based, input("3", "100", "90", "80"), "0", "100", "90",
                                 "53"},
                      ButtonCase{"p_based_50", [](TForm1& f) { return f.Button4; }, &draw_p_based,
                                 input("3", "100", "45", "50"), "3", "110", "72", "50"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace kestravel::app::testing
