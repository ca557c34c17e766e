/*
 * Builds a real MainWindow in which the error box and the save dialog are replaced by lambdas that
 * record what would have been shown. A test queues its answers first and then triggers a command;
 * a save dialog takes the front answer, which may act on the QFileDialog and returns true to
 * confirm or false to cancel. Texts travel between the panel and a Fields value in both
 * directions, and core_draw runs the same command without a window, which gives tests a result to
 * compare with.
 */
#include "main_window_fixture.hpp"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRadioButton>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace kestravel::app::testing {

DialogAnswer confirm(const QString& name) {
    // Captures the name by value, since the answer runs later, when the caller's string may be
    // gone.
    return [name](QFileDialog& dialog) {
        // Typed into the dialog's own name field, as a user would.
        auto* typed = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Fails the test and cancels, so a dialog without that field does not lead to a null
        // dereference below.
        if (typed == nullptr) {
            ADD_FAILURE() << "the save dialog has no name field";
            return false;
        }
        // Typing moves the focus to the name field, which drops the list's selection (the
        // offered file); without a shown dialog that step is done here.
        for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
            if (view->selectionModel() != nullptr) view->selectionModel()->clearSelection();
        typed->setText(name);
        return true;
    };
}

DialogAnswer cancel() {
    return [](QFileDialog&) { return false; };
}

MainWindowFixture::MainWindowFixture() {
    Seams seams;
    // Both lambdas keep a pointer to this fixture, so it must stay at its address while the window
    // lives.
    seams.show_error_box = [this](QMessageBox& box) {
        error_boxes.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                               box.windowModality()});
    };
    seams.run_save_dialog = [this](QFileDialog& dialog) {
        // Recorded before the answer runs, so the entry holds what the dialog offered and not what
        // the answer typed into it.
        dialogs.push_back({dialog.directory().absolutePath(), dialog.selectedFiles()});
        // A dialog nobody expected fails the test but still returns, acting as a cancel.
        if (answers.empty()) {
            ADD_FAILURE() << "the save dialog was shown, but no answer was scripted";
            return false;
        }
        // Taken off the queue before it is called, so one answer serves one dialog.
        DialogAnswer answer = std::move(answers.front());
        answers.pop_front();
        return answer(dialog);
    };
    window_ = std::make_unique<MainWindow>(std::move(seams));
}

void MainWindowFixture::setFields(const Fields& fields) {
    window_->nField->setText(QString::fromStdString(fields.n));
    window_->aField->setText(QString::fromStdString(fields.a));
    window_->kField->setText(QString::fromStdString(fields.k));
    window_->phiField->setText(QString::fromStdString(fields.phi));
    window_->pField->setText(QString::fromStdString(fields.p));
    (fields.type == SpiralType::Archimedes ? window_->archimedesRadioButton
                                           : window_->bernoulliRadioButton)
        ->setChecked(true);
}

// Asks one radio button alone: whenever Archimedes is not checked, the type reads as Logarithmic.
Fields MainWindowFixture::fields() const {
    Fields fields;
    fields.n = window_->nField->text().toStdString();
    fields.a = window_->aField->text().toStdString();
    fields.k = window_->kField->text().toStdString();
    fields.phi = window_->phiField->text().toStdString();
    fields.p = window_->pField->text().toStdString();
    fields.type = window_->archimedesRadioButton->isChecked() ? SpiralType::Archimedes
                                                              : SpiralType::Logarithmic;
    return fields;
}

// The fields come in by value, so the caller's copy is unchanged and the draw's edits are found in
// the result. The picture starts fresh. If the draw throws, the exception passes through and there
// is no result.
DrawResult core_draw(void (*draw)(Fields&, Picture&), Fields fields) {
    DrawResult result{std::move(fields), Picture{}};
    draw(result.fields, result.picture);
    return result;
}

// A file that cannot be opened gives an empty vector, not an error, so callers compare the size or
// the contents before they trust an offset.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts at the first " [" and returns a name without one whole, so "Impact" stays "Impact".
QString family_name(const QString& resolved_family) {
    return resolved_family.section(QStringLiteral(" ["), 0, 0);
}

} // namespace kestravel::app::testing
