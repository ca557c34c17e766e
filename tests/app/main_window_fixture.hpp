#pragma once
// A main window whose dialogs never block: error boxes are recorded, and each save dialog is
// answered by the next scripted answer.

#include "app/main_window.hpp"
#include "grating/classic/commands.hpp"
#include "grating/classic/picture.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestravel::app::testing {

// What an error box showed.
struct ErrorBoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality;
};

// What the save dialog offered when it was shown.
struct DialogSeen {
    QString directory;
    QStringList selected;
};

using DialogAnswer = std::function<bool(QFileDialog&)>;

// The user types this name (relative to the dialog's directory, or a full path) and confirms.
DialogAnswer confirm(const QString& name);
// The user cancels.
DialogAnswer cancel();

class MainWindowFixture {
  public:
    MainWindowFixture();

    MainWindow& window() { return *window_; }
    std::vector<ErrorBoxSeen> error_boxes;
    std::vector<DialogSeen> dialogs;
    std::deque<DialogAnswer> answers;

    // Sets the panel's fields and the spiral type as a user would, without running anything.
    void setFields(const Fields& fields);
    Fields fields() const;

  private:
    std::unique_ptr<MainWindow> window_;
};

// The core's result of a draw command on the given fields: what the window must show.
struct DrawResult {
    Fields fields;
    Picture picture;
};
DrawResult core_draw(void (*draw)(Fields&, Picture&), Fields fields);

std::vector<std::uint8_t> read_file(const std::string& path);

// A resolved font family without the foundry Qt may add ("Nimbus Roman [urw]").
QString family_name(const QString& resolved_family);

} // namespace kestravel::app::testing
