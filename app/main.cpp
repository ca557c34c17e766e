// Kestravel: one window that draws spiral gratings and saves them as BMP files.

#include "app/seams.hpp"
#include "app/tform1.hpp"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Set before the window exists, so that even an error box of its start-up carries it.
    QApplication::setApplicationDisplayName(kestravel::app::application_title);

    kestravel::app::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
