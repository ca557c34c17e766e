#pragma once
// The two places where the window waits for the user in a modal dialog. The window builds each
// dialog fully itself and hands it to a seam only to be run, so tests can replace the running
// (and inspect the dialog) without ever blocking.

#include <QString>
#include <functional>
#include <memory>
#include <string_view>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace kestravel::app {

// The application's title: the caption of its error boxes and the name on its taskbar button.
inline const QString application_title = QStringLiteral("Kestravel");

struct Seams {
    // Shows the error box; returns when the user has dismissed it.
    std::function<void(QMessageBox&)> show_error_box;
    // Shows the save dialog; true when the user confirmed a name.
    std::function<bool(QFileDialog&)> run_save_dialog;
};

// The seams of the real program: both dialogs run modally.
Seams interactive_seams();

// The error box for a failure's message: stop icon, one OK button, the application's title as
// caption, the message with its full stop (see messages::with_full_stop) as text.
std::unique_ptr<QMessageBox> make_error_box(QWidget* owner, std::string_view message);

} // namespace kestravel::app
