#include "app/seams.hpp"

#include "grating/classic/messages.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace kestravel::app {

Seams interactive_seams() {
    return Seams{
        [](QMessageBox& box) { box.exec(); },
        [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; },
    };
}

std::unique_ptr<QMessageBox> make_error_box(QWidget* owner, std::string_view message) {
    const QString text = QString::fromStdString(messages::with_full_stop(message));
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, application_title, text,
                                             QMessageBox::Ok, owner);
    box->setWindowModality(Qt::ApplicationModal);
    // Plain text: a path or a field's text is shown as typed, never as markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace kestravel::app
