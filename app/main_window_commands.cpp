// The window's commands. None of them catches anything: a failure ends the command where it
// happens and the event's wrapper shows it.

#include "app/main_window.hpp"
#include "app/save_dialog.hpp"
#include "grating/classic/picture_file.hpp"

#include <QDir>

namespace kestravel::app {

void MainWindow::startUp() {
    drawKBased();
    saveDialog->setInitialDir(initial_directory(QDir::currentPath()));
    // The picture is a 24-bit raster from the start: nothing to convert.
}

void MainWindow::drawKBased() {
    runDraw(&draw_k_based);
}

void MainWindow::spiralTypeSelected() {
    drawKBased();
}

void MainWindow::drawPhiBased() {
    runDraw(&draw_phi_based);
}

void MainWindow::drawPBased() {
    runDraw(&draw_p_based);
}

void MainWindow::manualSave() {
    saveAs();
}

void MainWindow::save() {
    if (current_file_name_.isEmpty()) {
        saveAs();
        return;
    }
    write_picture_file(current_file_name_.toStdString(), picture_);
}

void MainWindow::saveAs() {
    if (!saveDialog->execute()) return;
    current_file_name_ = saveDialog->fileName();
    save();
}

} // namespace kestravel::app
