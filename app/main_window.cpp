#include "app/main_window.hpp"

#include "app/keyboard_router.hpp"
#include "app/panel_style.hpp"
#include "app/picture_view.hpp"
#include "app/save_dialog.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <exception>
#include <utility>

namespace kestravel::app {

MainWindow::MainWindow(Seams seams) : seams_(std::move(seams)) {
    setObjectName(QStringLiteral("mainWindow"));
    panel_style_ = new PanelStyle;
    createControls();
    createMenu();
    arrangeTabOrder();
    save_dialog_ = std::make_unique<SaveDialog>(this, seams_.run_save_dialog);
    saveDialog = save_dialog_.get();
    keyboard_ = new KeyboardRouter(this, centralWidget(), kDrawButton, closeButton);
    keyboard_->watch(this);
    placeWindow();
    connectEvents();
    // The last child, so it outlives every control that draws with it.
    panel_style_->setParent(this);
    // Creation has finished: the start-up command runs before the window is first seen.
    guarded(&MainWindow::startUp);
}

MainWindow::~MainWindow() = default;

void MainWindow::connectEvents() {
    connect(kDrawButton, &QPushButton::clicked, this, [this] { guarded(&MainWindow::drawKBased); });
    connect(manualSaveButton, &QPushButton::clicked, this,
            [this] { guarded(&MainWindow::manualSave); });
    connect(phiDrawButton, &QPushButton::clicked, this,
            [this] { guarded(&MainWindow::drawPhiBased); });
    connect(pDrawButton, &QPushButton::clicked, this, [this] { guarded(&MainWindow::drawPBased); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(saveAction, &QAction::triggered, this, [this] { guarded(&MainWindow::save); });
    connect(saveAsAction, &QAction::triggered, this, [this] { guarded(&MainWindow::saveAs); });
    // Only a real change of selection: the item that loses it reports false.
    connect(type_buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) guarded(&MainWindow::spiralTypeSelected);
    });
}

bool MainWindow::event(QEvent* event) {
    // The first activation redraws once; later activations (after a dialog, an error box or
    // another application) do nothing.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        const bool handled = QMainWindow::event(event);
        guarded(&MainWindow::drawKBased);
        return handled;
    }
    if (event->type() == QEvent::Show && !placed_) {
        placed_ = true;
        // The window manager's frame is known only once the window is on screen.
        QTimer::singleShot(0, this, [this] { placeWindow(); });
    }
    return QMainWindow::event(event);
}

void MainWindow::guarded(Handler handler) {
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        // The program's own failures (kestravel::Error) and, as a last resort, anything else.
        showErrorBox(error.what());
    }
}

void MainWindow::showErrorBox(std::string_view message) {
    const std::unique_ptr<QMessageBox> box = make_error_box(this, message);
    seams_.show_error_box(*box);
}

Fields MainWindow::panelFields() const {
    Fields fields;
    fields.n = nField->text().toStdString();
    fields.a = aField->text().toStdString();
    fields.k = kField->text().toStdString();
    fields.phi = phiField->text().toStdString();
    fields.p = pField->text().toStdString();
    fields.type =
        type_buttons_->checkedId() == 1 ? SpiralType::Archimedes : SpiralType::Logarithmic;
    return fields;
}

void MainWindow::showFields(const Fields& fields) {
    // Only the fields a command wrote change: the others keep their cursor and undo history.
    const auto show = [](QLineEdit* edit, const std::string& text) {
        const QString shown = QString::fromStdString(text);
        if (edit->text() != shown) edit->setText(shown);
    };
    show(nField, fields.n);
    show(aField, fields.a);
    show(kField, fields.k);
    show(phiField, fields.phi);
    show(pField, fields.p);
}

void MainWindow::runDraw(DrawCommand draw) {
    Fields fields = panelFields();
    // Also when the command stops early: what it wrote before stays written, and the failure
    // goes on up to the handler's wrapper.
    const auto show_result = qScopeGuard([&] {
        showFields(fields);
        pictureView->update();
    });
    draw(fields, picture_);
}

} // namespace kestravel::app
