#include "app/tform1.hpp"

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

TForm1::TForm1(Seams seams) : seams_(std::move(seams)) {
    setObjectName(QStringLiteral("Form1"));
    panel_style_ = new PanelStyle;
    createControls();
    createMenu();
    arrangeTabOrder();
    save_dialog_ = std::make_unique<SaveDialog>(this, seams_.run_save_dialog);
    SaveDialog1 = save_dialog_.get();
    keyboard_ = new KeyboardRouter(this, centralWidget(), Button1, BitBtn1);
    keyboard_->watch(this);
    placeWindow();
    connectEvents();
    // The last child, so it outlives every control that draws with it.
    panel_style_->setParent(this);
    // Creation has finished: the start-up command runs before the window is first seen.
    guarded(&TForm1::FormCreate);
}

TForm1::~TForm1() = default;

void TForm1::connectEvents() {
    connect(Button1, &QPushButton::clicked, this, [this] { guarded(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded(&TForm1::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded(&TForm1::Button3Click); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded(&TForm1::Button4Click); });
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(save1, &QAction::triggered, this, [this] { guarded(&TForm1::save1Click); });
    connect(saveas1, &QAction::triggered, this, [this] { guarded(&TForm1::saveas1Click); });
    // Only a real change of selection: the item that loses it reports false.
    connect(radio_items_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) guarded(&TForm1::RadioGroup1Click);
    });
}

bool TForm1::event(QEvent* event) {
    // The first activation redraws once; later activations (after a dialog, an error box or
    // another application) do nothing.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        const bool handled = QMainWindow::event(event);
        guarded(&TForm1::Button1Click);
        return handled;
    }
    if (event->type() == QEvent::Show && !placed_) {
        placed_ = true;
        // The window manager's frame is known only once the window is on screen.
        QTimer::singleShot(0, this, [this] { placeWindow(); });
    }
    return QMainWindow::event(event);
}

void TForm1::guarded(Handler handler) {
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        // The program's own failures (kestravel::Error) and, as a last resort, anything else.
        showErrorBox(error.what());
    }
}

void TForm1::showErrorBox(std::string_view message) {
    const std::unique_ptr<QMessageBox> box = make_error_box(this, message);
    seams_.show_error_box(*box);
}

Fields TForm1::panelFields() const {
    Fields fields;
    fields.n = Edit2->text().toStdString();
    fields.a = Edit1->text().toStdString();
    fields.k = Edit3->text().toStdString();
    fields.phi = Edit4->text().toStdString();
    fields.p = Edit5->text().toStdString();
    fields.type = radio_items_->checkedId() == 1 ? SpiralType::Archimedes : SpiralType::Bernoulli;
    return fields;
}

void TForm1::showFields(const Fields& fields) {
    // Only the fields a command wrote change: the others keep their cursor and undo history.
    const auto show = [](QLineEdit* edit, const std::string& text) {
        const QString shown = QString::fromStdString(text);
        if (edit->text() != shown) edit->setText(shown);
    };
    show(Edit2, fields.n);
    show(Edit1, fields.a);
    show(Edit3, fields.k);
    show(Edit4, fields.phi);
    show(Edit5, fields.p);
}

void TForm1::runDraw(DrawCommand draw) {
    Fields fields = panelFields();
    // Also when the command stops early: what it wrote before stays written, and the failure
    // goes on up to the handler's wrapper.
    const auto show_result = qScopeGuard([&] {
        showFields(fields);
        Image1->update();
    });
    draw(fields, picture_);
}

} // namespace kestravel::app
