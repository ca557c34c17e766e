// Kestravel: one window that draws spiral gratings and saves them as BMP files, and, with
// --designer [RECORD.json], the stimulus designer.

#include "app/designer/designer_window.hpp"
#include "app/main_window.hpp"
#include "app/seams.hpp"

#include <QApplication>
#include <QStringList>

namespace {

int run_designer(const QStringList& arguments) {
    QApplication::setApplicationDisplayName(QStringLiteral("Kestravel Designer"));
    kestravel::designer::DesignerWindow window;
    window.show();
    const qsizetype at = arguments.indexOf(QStringLiteral("--designer"));
    if (at + 1 < arguments.size()) window.openRecord(arguments[at + 1]);
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (QApplication::arguments().contains(QStringLiteral("--designer")))
        return run_designer(QApplication::arguments());
    // Set before the window exists, so that even an error box of its start-up carries it.
    QApplication::setApplicationDisplayName(kestravel::app::application_title);

    kestravel::app::MainWindow window;
    window.show();
    return QApplication::exec();
}
