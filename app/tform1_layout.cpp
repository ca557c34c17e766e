// The window's fixed design: every control at its place, with its text, font and tab order.
// Positions are in the client area below the menu bar; the panel is a fixed design, so no
// layouts move anything.

#include "app/fonts.hpp"
#include "app/panel_style.hpp"
#include "app/picture_view.hpp"
#include "app/tform1.hpp"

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

void TForm1::createControls() {
    setWindowTitle(QStringLiteral("Spiral grating"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ClientArea"));
    panel->setFont(panel_font());
    // The window's background is the menu colour.
    QPalette background = panel->palette();
    background.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
    panel->setPalette(background);
    panel->setAutoFillBackground(true);
    setCentralWidget(panel);

    Image1 = place(new PictureView(picture_, panel), "Image1", 108, 0, 500, 500);
    Label7 = label(panel, "Label7", QStringLiteral("number of gratings"), 628, 12, 124, 20);
    Edit2 = field(panel, "Edit2", "3", 668, 40, 41, 28);
    Label2 = label(panel, "Label2", QStringLiteral("a"), 624, 100, 8, 20);
    Edit1 = field(panel, "Edit1", "10000", 636, 96, 85, 28);
    Label8 = label(panel, "Label8", QStringLiteral("/1000"), 728, 100, 39, 20);
    Label3 = label(panel, "Label3", QStringLiteral("k"), 624, 140, 8, 20);
    Edit3 = field(panel, "Edit3", "100", 636, 136, 85, 28);
    Label6 = label(panel, "Label6", QStringLiteral("/1000"), 728, 140, 39, 20);
    Button1 = button(panel, "Button1", "k-based draw", 628, 172, 109, 33);
    Button1->setDefault(true);

    Label1 = new QLabel(QString(QChar(0x03C6)), panel); // the Greek letter phi
    Label1->setFont(phi_label_font());
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Label1, "Label1", 620, 224, 13, 27);
    Edit4 = field(panel, "Edit4", "45", 636, 228, 85, 28);
    Label4 = label(panel, "Label4", QStringLiteral("deg"), 724, 232, 24, 20);
    Button3 = button(panel, "Button3", "phi-based draw", 628, 264, 109, 33);

    Label5 = label(panel, "Label5", QStringLiteral("p"), 620, 348, 8, 20);
    Edit5 = field(panel, "Edit5", "80", 636, 344, 85, 28);
    Label9 = label(panel, "Label9", QStringLiteral("%"), 728, 348, 11, 20);
    Button4 = button(panel, "Button4", "p-based draw", 628, 380, 109, 33);

    RadioGroup1 =
        place(new QGroupBox(QStringLiteral("type"), panel), "RadioGroup1", 624, 436, 137, 65);
    // Caption on the frame line; the two items share the room below it, a row each.
    RadioGroup1->setStyle(panel_style_);
    const QRect inside = RadioGroup1->contentsRect();
    constexpr int item_height = 20;
    const int row = inside.height() / 2;
    const auto item_top = [&](int index) {
        return inside.top() + index * row + (row - item_height) / 2;
    };
    RadioGroup1Bernoulli = place(new QRadioButton(QStringLiteral("Bernoulli's"), RadioGroup1),
                                 "RadioGroup1Item0", 8, item_top(0), 125, item_height);
    RadioGroup1Archimedes = place(new QRadioButton(QStringLiteral("Archemedes's"), RadioGroup1),
                                  "RadioGroup1Item1", 8, item_top(1), 125, item_height);
    radio_items_ = new QButtonGroup(this);
    radio_items_->addButton(RadioGroup1Bernoulli, 0);
    radio_items_->addButton(RadioGroup1Archimedes, 1);
    RadioGroup1Bernoulli->setChecked(true);

    Button2 = button(panel, "Button2", "manual save", 5, 224, 96, 33);
    BitBtn1 = button(panel, "BitBtn1", "close(&C)", 12, 444, 89, 45);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // The text's mnemonic would bind Alt+C by itself; the keyboard router owns that key.
    BitBtn1->setShortcut(QKeySequence());
    for (QPushButton* push_button : {Button1, Button2, Button3, Button4, BitBtn1})
        push_button->setStyle(panel_style_);
}

void TForm1::createMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setStyle(panel_style_);
    file1 = MainMenu1->addMenu(QStringLiteral("ファイル"));
    file1->setObjectName(QStringLiteral("file1"));
    save1 = file1->addAction(QStringLiteral("上書き保存"));
    save1->setObjectName(QStringLiteral("save1"));
    saveas1 = file1->addAction(QStringLiteral("名前を付けて保存"));
    saveas1->setObjectName(QStringLiteral("saveas1"));
}

void TForm1::arrangeTabOrder() {
    QWidget* const order[] = {Button1,
                              BitBtn1,
                              Edit2,
                              Button2,
                              Edit1,
                              Edit3,
                              RadioGroup1Bernoulli,
                              RadioGroup1Archimedes,
                              Edit4,
                              Edit5,
                              Button3,
                              Button4};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // Button1, first in the tab order, has the focus when the window first shows.
    Button1->setFocus();
}

void TForm1::placeWindow() {
    // Outer size 792 x 563 at (5, 5): the frame is whatever the window manager adds, so the
    // client size is what remains (never smaller than the panel).
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const int menu_height = MainMenu1->sizeHint().height();
    const int width = std::max(outer_width - frame.left() - frame.right(), panel_right);
    const int height =
        std::max(outer_height - frame.top() - frame.bottom(), menu_height + panel_bottom);
    resize(width, height);
    move(window_left, window_top);
}

} // namespace kestravel::app
