// The window's commands. None of them catches anything: a failure ends the command where it
// happens and the event's wrapper shows it.

#include "app/save_dialog.hpp"
#include "app/tform1.hpp"
#include "grating/classic/picture_file.hpp"

#include <QDir>

namespace kestravel::app {

void TForm1::FormCreate() {
    Button1Click();
    SaveDialog1->setInitialDir(initial_directory(QDir::currentPath()));
    // The picture is a 24-bit raster from the start: nothing to convert.
}

void TForm1::Button1Click() {
    runDraw(&draw_k_based);
}

void TForm1::RadioGroup1Click() {
    Button1Click();
}

void TForm1::Button3Click() {
    runDraw(&draw_phi_based);
}

void TForm1::Button4Click() {
    runDraw(&draw_p_based);
}

void TForm1::Button2Click() {
    saveas1Click();
}

void TForm1::save1Click() {
    if (current_file_name_.isEmpty()) {
        saveas1Click();
        return;
    }
    write_picture_file(current_file_name_.toStdString(), picture_);
}

void TForm1::saveas1Click() {
    if (!SaveDialog1->execute()) return;
    current_file_name_ = SaveDialog1->fileName();
    save1Click();
}

} // namespace kestravel::app
