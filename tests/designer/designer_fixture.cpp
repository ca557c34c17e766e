/*
 * Drives a real designer window from tests: file dialogs are answered from a queue, error messages
 * are collected, and text goes in as key events, so that the editors' own input handling runs. The
 * constructor's callbacks capture this, so a fixture has to stay where it was built. Typing finds
 * its target through the field's focus chain, while set() bypasses the keys and emits the form's
 * edited signal itself.
 */
#include "designer_fixture.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <fstream>
#include <iterator>

namespace kestravel::designer::testing {

DesignerFixture::DesignerFixture() {
    DesignerSeams seams;
    seams.ask_path = [this](QWidget*, bool, const QString&) {
        // With no path queued the answer is a null string at once, so an unexpected dialog cannot
        // hang a test.
        if (paths.empty()) return QString();
        const QString path = paths.front();
        paths.pop_front();
        return path;
    };
    seams.show_error = [this](QWidget*, const QString& message) { errors << message; };
    window_ = std::make_unique<DesignerWindow>(seams, dir.filePath("settings.ini"));
    window_->show();
}

QLineEdit* DesignerFixture::editor(std::string_view key, int part) {
    ParameterField* field = window_->form()->field(key);
    if (!field) return nullptr;
    // Counts line edits alone, so other widgets in the chain do not shift the part numbers: part 1
    // is the second QLineEdit.
    int seen = 0;
    for (QWidget* widget : field->focusChain())
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && seen++ == part) return edit;
    return nullptr;
}

void DesignerFixture::type(std::string_view key, const QString& text, int part) {
    QWidget* target = editor(key, part);
    // editor() passes over a spin box, which is no QLineEdit, so part 0 falls back to it.
    if (!target && part == 0 && window_->form()->field(key))
        for (QWidget* widget : window_->form()->field(key)->focusChain())
            if (auto* box = qobject_cast<QAbstractSpinBox*>(widget)) target = box;
    if (!target) throw std::runtime_error("no text field for " + std::string(key));
    target->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(target)) box->selectAll();
    // Deletes the selected old text even when the new text is empty, which is how tests clear a
    // field.
    QTest::keyClick(target, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(target, c.toLatin1());
            continue;
        }
        // QTest's key names are ASCII: other characters come as the text of a key event.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    // Enter makes the spin box interpret and commit what was typed.
    if (qobject_cast<QAbstractSpinBox*>(target)) QTest::keyClick(target, Qt::Key_Enter);
}

void DesignerFixture::set(std::string_view key, const std::string& text) {
    window_->form()->field(key)->setText(text);
    emit window_->form()->edited(parameter_index(key));
}

bool DesignerFixture::waitForFullDraw(int timeout_ms) {
    // qWaitFor keeps processing events between polls, so queued work of the window can go on
    // meanwhile.
    return QTest::qWaitFor([this] { return window_->showsFullDraw(); }, timeout_ms);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace kestravel::designer::testing
