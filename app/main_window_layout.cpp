// The window's fixed design: every control at its place, with its text, font and tab order.
// Positions are in the client area below the menu bar; the panel is a fixed design, so no
// layouts move anything.

#include "app/fonts.hpp"
#include "app/main_window.hpp"
#include "app/panel_style.hpp"
#include "app/picture_view.hpp"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace kestravel::app {
namespace {

constexpr int window_left = 5;
constexpr int window_top = 5;
constexpr int outer_width = 792;
constexpr int outer_height = 563;

// The right and bottom edges of the panel's controls: the client area never gets smaller.
constexpr int panel_right = 761;
constexpr int panel_bottom = 501;

template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height) {
    auto* widget = new QLabel(text, parent);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Labels size themselves to their text: a stand-in face a little wider or taller than the
    // design's must not cut a word or a descender off.
    const QFontMetrics metrics(parent->font());
    return place(widget, name, left, top, std::max(width, metrics.horizontalAdvance(text)),
                 std::max(height, metrics.height()));
}

QLineEdit* field(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                 int height) {
    return place(new QLineEdit(QString::fromLatin1(text), parent), name, left, top, width, height);
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int left, int top,
                    int width, int height) {
    return place(new QPushButton(QString::fromLatin1(text), parent), name, left, top, width,
                 height);
}

} // namespace

void MainWindow::createControls() {
    setWindowTitle(QStringLiteral("Spiral grating"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("clientArea"));
    panel->setFont(panel_font());
    // The window's background is the menu colour.
    QPalette background = panel->palette();
    background.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
    panel->setPalette(background);
    panel->setAutoFillBackground(true);
    setCentralWidget(panel);

    pictureView = place(new PictureView(picture_, panel), "pictureView", 108, 0, 500, 500);
    nLabel = label(panel, "nLabel", QStringLiteral("number of gratings"), 628, 12, 124, 20);
    nField = field(panel, "nField", "3", 668, 40, 41, 28);
    aLabel = label(panel, "aLabel", QStringLiteral("a"), 624, 100, 8, 20);
    aField = field(panel, "aField", "10000", 636, 96, 85, 28);
    aUnitLabel = label(panel, "aUnitLabel", QStringLiteral("/1000"), 728, 100, 39, 20);
    kLabel = label(panel, "kLabel", QStringLiteral("k"), 624, 140, 8, 20);
    kField = field(panel, "kField", "100", 636, 136, 85, 28);
    kUnitLabel = label(panel, "kUnitLabel", QStringLiteral("/1000"), 728, 140, 39, 20);
    kDrawButton = button(panel, "kDrawButton", "k-based draw", 628, 172, 109, 33);
    kDrawButton->setDefault(true);

    phiLabel = new QLabel(QString(QChar(0x03C6)), panel); // the Greek letter phi
    phiLabel->setFont(phi_label_font());
    phiLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(phiLabel, "phiLabel", 620, 224, 13, 27);
    phiField = field(panel, "phiField", "45", 636, 228, 85, 28);
    phiUnitLabel = label(panel, "phiUnitLabel", QStringLiteral("deg"), 724, 232, 24, 20);
    phiDrawButton = button(panel, "phiDrawButton", "phi-based draw", 628, 264, 109, 33);

    pLabel = label(panel, "pLabel", QStringLiteral("p"), 620, 348, 8, 20);
    pField = field(panel, "pField", "80", 636, 344, 85, 28);
    pUnitLabel = label(panel, "pUnitLabel", QStringLiteral("%"), 728, 348, 11, 20);
    pDrawButton = button(panel, "pDrawButton", "p-based draw", 628, 380, 109, 33);

    typeGroup = place(new QGroupBox(QStringLiteral("type"), panel), "typeGroup", 624, 436, 137, 65);
    // Caption on the frame line; the two items share the room below it, a row each.
    typeGroup->setStyle(panel_style_);
    const QRect inside = typeGroup->contentsRect();
    constexpr int item_height = 20;
    const int row = inside.height() / 2;
    const auto item_top = [&](int index) {
        return inside.top() + index * row + (row - item_height) / 2;
    };
    bernoulliRadioButton = place(new QRadioButton(QStringLiteral("Bernoulli's"), typeGroup),
                                 "bernoulliRadioButton", 8, item_top(0), 125, item_height);
    archimedesRadioButton = place(new QRadioButton(QStringLiteral("Archemedes's"), typeGroup),
                                  "archimedesRadioButton", 8, item_top(1), 125, item_height);
    type_buttons_ = new QButtonGroup(this);
    type_buttons_->addButton(bernoulliRadioButton, 0);
    type_buttons_->addButton(archimedesRadioButton, 1);
    bernoulliRadioButton->setChecked(true);

    manualSaveButton = button(panel, "manualSaveButton", "manual save", 5, 224, 96, 33);
    closeButton = button(panel, "closeButton", "close(&C)", 12, 444, 89, 45);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // The text's mnemonic would bind Alt+C by itself; the keyboard router owns that key.
    closeButton->setShortcut(QKeySequence());
    for (QPushButton* push_button :
         {kDrawButton, manualSaveButton, phiDrawButton, pDrawButton, closeButton})
        push_button->setStyle(panel_style_);
}

void MainWindow::createMenu() {
    mainMenuBar = menuBar();
    mainMenuBar->setObjectName(QStringLiteral("mainMenuBar"));
    mainMenuBar->setStyle(panel_style_);
    fileMenu = mainMenuBar->addMenu(QStringLiteral("ファイル"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    saveAction = fileMenu->addAction(QStringLiteral("上書き保存"));
    saveAction->setObjectName(QStringLiteral("saveAction"));
    saveAsAction = fileMenu->addAction(QStringLiteral("名前を付けて保存"));
    saveAsAction->setObjectName(QStringLiteral("saveAsAction"));
}

void MainWindow::arrangeTabOrder() {
    QWidget* const order[] = {kDrawButton,
                              closeButton,
                              nField,
                              manualSaveButton,
                              aField,
                              kField,
                              bernoulliRadioButton,
                              archimedesRadioButton,
                              phiField,
                              pField,
                              phiDrawButton,
                              pDrawButton};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // kDrawButton, first in the tab order, has the focus when the window first shows.
    kDrawButton->setFocus();
}

void MainWindow::placeWindow() {
    // Outer size 792 x 563 at (5, 5): the frame is whatever the window manager adds, so the
    // client size is what remains (never smaller than the panel).
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const int menu_height = mainMenuBar->sizeHint().height();
    const int width = std::max(outer_width - frame.left() - frame.right(), panel_right);
    const int height =
        std::max(outer_height - frame.top() - frame.bottom(), menu_height + panel_bottom);
    resize(width, height);
    move(window_left, window_top);
}

} // namespace kestravel::app
