#pragma once
// The save dialog (MainWindow::saveDialog): Qt's own (non-native) file-save dialog with every
// setting at its default: no filter, no default extension, no prompt before replacing a file. It
// remembers the full path of its last confirmed use and offers it the next time.

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace kestravel::app {

class SaveDialog {
  public:
    using Runner = std::function<bool(QFileDialog&)>;

    SaveDialog(QWidget* owner, Runner run);

    // The directory the first use opens in.
    void setInitialDir(const QString& directory);

    // Shows the dialog; true when the user confirmed a name, which fileName() then returns.
    bool execute();

    // The full path of the last confirmed use; empty before the first.
    const QString& fileName() const { return file_name_; }

    QFileDialog& dialog() { return *dialog_; }

  private:
    QFileDialog* dialog_; // owned by the window, like every other control
    Runner run_;
    QString file_name_;
};

// The directory a process's current directory gives the dialog: the path without a trailing
// separator, except for the root itself.
QString initial_directory(const QString& current_directory);

} // namespace kestravel::app
