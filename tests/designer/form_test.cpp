// The form: a field for every entry of the table, typing into it, the core's refusals at their
// fields, any text at all, undo and redo, resets, the help panel and the tab order.

#include "app/designer/refusal_words.hpp"
#include "designer_fixture.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kestravel::designer::testing {
namespace {

// The window reference is bound from the fixture, so the order of these two members matters. Every
// test starts with a new, empty form.
class Form : public ::testing::Test {
  protected:
    DesignerFixture fixture;
    DesignerWindow& window = fixture.window();
};

TEST_F(Form, EveryEntryOfTheTableHasAFieldWithItsHelpAndDefault) {
    const auto table = stimulus_parameters();
    // Equal counts together with a field found for each key below mean that the form has neither
    // missing nor surplus fields.
    ASSERT_EQ(window.form()->fields().size(), table.size());
    for (const Parameter& entry : table) {
        SCOPED_TRACE(std::string(entry.key));
        ParameterField* field = window.form()->field(entry.key);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->toolTip().toStdString(), help_line(entry));
        EXPECT_EQ(field->text(), ""); // a new form gives nothing: every default is the table's
        // The expected widgets are derived from the same template the table gives, so a new table
        // entry is covered without a change here.
        const FieldTemplate shape = field_template(entry);
        const std::vector<QWidget*> chain = field->focusChain();
        ASSERT_FALSE(chain.empty());
        for (QWidget* editor : chain)
            EXPECT_FALSE(editor->accessibleName().isEmpty());
        switch (shape.editor) {
        case Editor::Check:
            EXPECT_TRUE(qobject_cast<QCheckBox*>(chain[0]));
            break;
        case Editor::List:
            ASSERT_TRUE(qobject_cast<QComboBox*>(chain[0]));
            // The list offers the table's choices and no extra blank entry, although a new form's
            // text is empty.
            EXPECT_EQ(qobject_cast<QComboBox*>(chain[0])->count(),
                      static_cast<int>(entry.choices.size()));
            break;
        case Editor::Whole:
            EXPECT_TRUE(qobject_cast<QSpinBox*>(chain[0]));
            break;
        case Editor::Line:
        case Editor::Parts: {
            int edits = 0;
            // The chain may also hold widgets that are not line edits, so only the line edits are
            // counted against the parts.
            for (QWidget* editor : chain)
                edits += qobject_cast<QLineEdit*>(editor) != nullptr;
            EXPECT_EQ(edits, static_cast<int>(shape.parts.size()));
            // The table's default is one text, so it is compared as a placeholder only where a
            // single editor can show all of it.
            if (!entry.fallback.empty() && shape.parts.size() == 1) {
                EXPECT_EQ(fixture.editor(entry.key)->placeholderText().toStdString(),
                          entry.fallback);
            }
        }
        }
    }
}

// Follows typed text through the core's check into typed parameters, and from there to the drawn
// picture.
TEST_F(Form, TypedValuesReachTheJobAndThePreview) {
    fixture.type("size", "64");
    fixture.type("size", "48", 1);
    fixture.type("aperture", "20");
    fixture.type("aperture", "4", 1);
    fixture.type("phi", "30");
    ASSERT_TRUE(window.check().ok());
    const SpiralParams& params = window.check().job.params;
    EXPECT_EQ(params.width, 64);
    EXPECT_EQ(params.height, 48);
    // Stops the test if the aperture was not given, since the next lines dereference it.
    ASSERT_TRUE(params.aperture);
    EXPECT_EQ(params.aperture->radius, 20);
    EXPECT_EQ(params.aperture->edge, 4);
    EXPECT_EQ(params.phi, 30);
    ASSERT_TRUE(fixture.waitForFullDraw());
    // The image has the stimulus's own size in pixels, whatever the zoom of the preview.
    EXPECT_EQ(window.preview()->picture()->image.size(), QSize(64, 48));
}

TEST_F(Form, ARefusalIsShownAtItsFieldInTheCoresWordsAndThePictureGoesStale) {
    fixture.type("size", "32");
    ASSERT_TRUE(fixture.waitForFullDraw());
    fixture.type("aperture", "20");
    // Waits for a finished draw of a valid form, so that the picture kept next is a settled
    // baseline for the stale checks.
    ASSERT_TRUE(fixture.waitForFullDraw());
    const auto valid = window.preview()->picture();
    const struct {
        const char* key;
        int part;
        const char* text;
        // The key of the field where the refusal must appear, held apart from the typed key
        // because the core decides which field it names.
        const char* shown_at;
        const char* sentence;
    } cases[] = {
        {"mean", 0, "abc", "mean", "Mean must be a number, not 'abc'."},
        {"aperture", 1, "-1", "aperture", "Aperture's edge must be at least 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        fixture.type(c.key, c.text, c.part);
        EXPECT_EQ(window.form()->field(c.shown_at)->refusal().toStdString(), c.sentence);
        // The words are the core's, named as the designer names fields.
        {
            // Refusals are indexed by the parameter's place in the table, the same index the
            // form's edited signal carries.
            const auto& refusal =
                window.check().refusals[static_cast<std::size_t>(parameter_index(c.shown_at))];
            ASSERT_TRUE(refusal);
            EXPECT_EQ(designer_words(*refusal), c.sentence);
        }
        EXPECT_TRUE(window.preview()->stale());
        // A refused form keeps the last valid picture on show and only marks it stale, so the user
        // does not lose the view while typing.
        EXPECT_EQ(window.preview()->picture(), valid);
        // Empties the part again, so the next case meets one refusal of its own and not a
        // leftover.
        fixture.type(c.key, "", c.part);
    }
    // A conflict between two fields: emptying phi alone, further down, makes the form valid again
    // with k still given.
    fixture.type("k", "0.2");
    fixture.type("phi", "30");
    EXPECT_TRUE(window.preview()->stale());
    // Counts over the whole form, since two fields take part in the conflict but only one may show
    // it.
    int shown = 0;
    for (ParameterField* field : window.form()->fields())
        shown += !field->refusal().isEmpty();
    EXPECT_EQ(shown, 1) << "a conflict is shown at the field the core names";
    fixture.type("phi", "");
    ASSERT_TRUE(fixture.waitForFullDraw());
    for (ParameterField* field : window.form()->fields())
        EXPECT_TRUE(field->refusal().isEmpty());
}

// Puts awkward texts into each typed part of each field. Either outcome is accepted for a text;
// what must hold is that the program survives and that a refusal recorded for a field is also
// shown there.
TEST_F(Form, AnyTextInAnyFieldIsTakenOrRefusedWithoutACrash) {
    fixture.type("size", "16");
    const QString texts[] = {"",
                             "-",
                             "+",
                             "1e999",
                             "nan",
                             "inf",
                             "0x10",
                             "1,2,3,4",
                             "∞",
                             "é",
                             "3deg",
                             "2cpd",
                             "1@",
                             "@",
                             "x",
                             ",,",
                             "99999999999999999999",
                             QString(300, '9'),
                             " 5 ",
                             "-0"};
    const auto table = stimulus_parameters();
    for (const Parameter& entry : table) {
        if (entry.kind == ValueKind::File) continue; // a file name is any text until saved
        // A spin box is typed into as part 0, but editor() finds no line edit in it, so the loop
        // condition needs this special case to run exactly once. Lists and check boxes have no
        // line edit either and are passed over.
        const bool whole = field_template(entry).editor == Editor::Whole;
        for (int part = 0; whole ? part == 0 : fixture.editor(entry.key, part) != nullptr; ++part)
            for (const QString& text : texts) {
                fixture.type(entry.key, text, part);
                const bool refused = !window.check().ok();
                const ParameterField* field = window.form()->field(entry.key);
                // The form may be refused on account of another field, so the message is demanded
                // only when the refusal is recorded for this entry.
                if (refused &&
                    window.check().refusals[static_cast<std::size_t>(parameter_index(entry.key))]) {
                    EXPECT_FALSE(field->refusal().isEmpty())
                        << entry.key << " " << text.toStdString();
                }
            }
        // Resets the field before the next one, so that the last text typed cannot cause refusals
        // there.
        window.form()->field(entry.key)->resetButton()->click();
    }
    // By now each field that was typed into has been reset, the size given at the start included,
    // so the form is empty and must be valid.
    EXPECT_TRUE(window.check().ok());
}

// The edits make three undo steps: n, phase and contrast. Typing 45 and then 90 into phase counts
// once, so the second undo goes from 90 straight to empty and never shows 45, and redo brings back
// 90.
TEST_F(Form, UndoRedoAndResets) {
    fixture.type("n", "5"); // a spin box: typed over its text
    fixture.type("phase", "45");
    fixture.type("phase", "90"); // the same field again: one step
    fixture.type("contrast", "0.5");
    // Looks the field up anew on each call, so it reads the form as it stands after each step.
    const auto value = [&](const char* key) { return window.form()->field(key)->text(); };
    EXPECT_EQ(value("phase"), "90");
    window.undoAction->trigger();
    EXPECT_EQ(value("contrast"), "");
    EXPECT_EQ(value("phase"), "90");
    window.undoAction->trigger();
    EXPECT_EQ(value("phase"), "");
    window.redoAction->trigger();
    EXPECT_EQ(value("phase"), "90");
    EXPECT_EQ(window.check().job.params.phase, 90);
    // Ctrl+Z and Ctrl+Shift+Z from the window.
    window.activateWindow();
    // Qt delivers shortcuts to the active window only, so the key sequences must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A focused QLineEdit handles Ctrl+Z as its own text undo. Moving the focus to the preview
    // lets the keys reach the window's actions.
    window.preview()->setFocus();
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(value("phase"), "");
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(value("phase"), "90");

    window.form()->field("phase")->resetButton()->click();
    EXPECT_EQ(value("phase"), "");
    // An emptied field falls back to the default, so the job's phase is 0 and not the last typed
    // 90.
    EXPECT_EQ(window.check().job.params.phase, 0);
    window.resetAllAction->trigger();
    for (ParameterField* field : window.form()->fields())
        EXPECT_EQ(field->text(), "");
    // Reset all is a single undo step: one undo brings back n, however many fields were emptied.
    window.undoAction->trigger();
    EXPECT_EQ(value("n"), "5");
}

TEST_F(Form, TheHelpPanelShowsTheFocusedFieldsHelp) {
    window.activateWindow();
    fixture.editor("gauss")->setFocus();
    // Lets pending events run, so that the panel has followed the focus before it is read.
    QApplication::processEvents();
    // The label holds HTML, so the help line is escaped in the same way before the search; a plain
    // comparison would miss lines with characters such as < or &.
    EXPECT_TRUE(window.helpLabel()->text().contains(
        QString::fromStdString(help_line(*find_parameter("gauss"))).toHtmlEscaped()));
}

TEST_F(Form, TabGoesThroughTheFormInTheTablesOrder) {
    const std::vector<QWidget*> chain = window.form()->focusChain();
    // There are more editors than entries, because a field of several parts puts several into the
    // chain.
    ASSERT_GT(chain.size(), stimulus_parameters().size());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        // Walks Qt's own chain from one editor to the next expected one. The loop below stops at
        // the first other widget that takes focus, so a stray or misplaced editor is reported with
        // both names instead of being skipped.
        QWidget* next = chain[i - 1]->nextInFocusChain();
        // Past what takes no focus and the inner parts of an editor (a spin box's text).
        while (next && next != chain[i] &&
               (next->focusPolicy() == Qt::NoFocus || chain[i - 1]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, chain[i]) << i << " " << chain[i - 1]->accessibleName().toStdString()
                                  << " -> " << chain[i]->accessibleName().toStdString();
    }
}

TEST_F(Form, SectionsCollapse) {
    // Stops here on a different count, since the first button is used next.
    ASSERT_EQ(window.form()->sectionButtons().size(), 3u);
    QToolButton* stimulus = window.form()->sectionButtons()[0];
    // isVisible() also depends on every ancestor, so it shows the collapsing of the section around
    // the editor, and it needs the window that the fixture has already shown.
    EXPECT_TRUE(fixture.editor("mean")->isVisible());
    stimulus->click();
    EXPECT_FALSE(fixture.editor("mean")->isVisible());
    stimulus->click();
    EXPECT_TRUE(fixture.editor("mean")->isVisible());
}

} // namespace
} // namespace kestravel::designer::testing
