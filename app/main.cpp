// Kestravel: one window that draws spiral gratings and saves them as BMP files.

#include "app/main_window.hpp"
#include "app/seams.hpp"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Set before the window exists, so that even an error box of its start-up carries it.
    QApplication::setApplicationDisplayName(kestravel::app::application_title);

    kestravel::app::MainWindow window;
    window.show();
    return QApplication::exec();
}
