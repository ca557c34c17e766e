#pragma once
// A designer window whose dialogs never block (paths are scripted, errors recorded), with its
// settings in a scratch directory, and ways to wait for its draws.

#include "app/designer/designer_window.hpp"

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kestravel::designer::testing {

class DesignerFixture {
  public:
    DesignerFixture();

    DesignerWindow& window() { return *window_; }
    QTemporaryDir dir;
    std::deque<QString> paths; // answers to the file dialogs, in order
    QStringList errors;        // what error boxes said

    // Types `text` into the field's editor number `part` (replacing what it held), as keys.
    void type(std::string_view key, const QString& text, int part = 0);
    QLineEdit* editor(std::string_view key, int part = 0);
    // Sets the field's text as a value chosen in it (a list, a check box) would.
    void set(std::string_view key, const std::string& text);
    // Waits until the preview shows the full draw of the form as it is.
    bool waitForFullDraw(int timeout_ms = 20000);
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

  private:
    std::unique_ptr<DesignerWindow> window_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path);

} // namespace kestravel::designer::testing
