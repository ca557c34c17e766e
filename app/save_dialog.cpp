/*
 * Configures one file dialog up front and reuses it for each save, leaving the modal run to the
 * injected runner.
 */
#include "app/save_dialog.hpp"

#include <QFileDialog>
#include <utility>

namespace kestravel::app {

SaveDialog::SaveDialog(QWidget* owner, Runner run)
    : dialog_(new QFileDialog(owner)), run_(std::move(run)) {
    dialog_->setObjectName(QStringLiteral("saveDialog"));
    dialog_->setAcceptMode(QFileDialog::AcceptSave);
    dialog_->setFileMode(QFileDialog::AnyFile);
    // The same dialog on every desktop, and one the tests can drive.
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setOption(QFileDialog::DontConfirmOverwrite);
    dialog_->setSizeGripEnabled(true);
}

void SaveDialog::setInitialDir(const QString& directory) {
    dialog_->setDirectory(directory);
}

bool SaveDialog::execute() {
    if (!file_name_.isEmpty()) dialog_->selectFile(file_name_);
    // A cancelled run leaves file_name_ untouched, so the earlier path is offered again.
    if (!run_(*dialog_)) return false;
    const QStringList chosen = dialog_->selectedFiles();
    // Success must mean a non-empty name: with an empty one, TForm1::save1Click would call
    // saveas1Click again and reopen the dialog.
    if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
    file_name_ = chosen.front();
    return true;
}

QString initial_directory(const QString& current_directory) {
    QString directory = current_directory;
    // The size test keeps "/" whole, while "/tmp//" loses both slashes and becomes "/tmp".
    while (directory.size() > 1 && directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    return directory;
}

} // namespace kestravel::app
