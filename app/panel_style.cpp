#include "app/panel_style.hpp"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>
#include <qdrawutil.h>

namespace kestravel::app {
namespace {

// The caption's distance from the frame's left edge, and its gap to the line on either side.
constexpr int caption_indent = 6;
constexpr int caption_gap = 2;
// The focus frame's distance from a push button's edge: just inside the outline and its inner
// contrast line, clear of the text.
constexpr int focus_inset = 3;

struct GroupBoxParts {
    QRect frame;
    QRect caption;
    QRect contents;
};

// A caption (no check box) on the frame line: the line runs through the caption's middle, and
// the contents start below the caption.
GroupBoxParts group_box_parts(const QStyleOptionGroupBox& box) {
    const QRect& rect = box.rect;
    const int caption_height = box.text.isEmpty() ? 0 : box.fontMetrics.height();
    GroupBoxParts parts;
    parts.frame = rect.adjusted(0, caption_height / 2, 0, 0);
    if (caption_height > 0) {
        const int width = box.fontMetrics.horizontalAdvance(box.text) + 2 * caption_gap;
        parts.caption = QRect(rect.left() + caption_indent, rect.top(), width, caption_height);
    }
    constexpr int frame_width = 2; // the etched line: dark and light
    parts.contents =
        QRect(QPoint(rect.left() + frame_width, rect.top() + std::max(caption_height, frame_width)),
              QPoint(rect.right() - frame_width, rect.bottom() - frame_width));
    return parts;
}

// A dotted frame inside the button's edge, in the colour of its text.
void draw_focus_frame(const QStyleOptionButton& button, QPainter* painter) {
    QPen pen(button.palette.color(QPalette::ButtonText), 1);
    pen.setDashPattern({1.0, 1.0});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(
        button.rect.adjusted(focus_inset, focus_inset, -focus_inset - 1, -focus_inset - 1));
    painter->restore();
}

bool plain_group_box(const QStyleOptionComplex* option) {
    return (option->subControls & QStyle::SC_GroupBoxCheckBox) == 0 &&
           qstyleoption_cast<const QStyleOptionGroupBox*>(option) != nullptr;
}

} // namespace

PanelStyle::PanelStyle() = default;

void PanelStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_MenuBarItem && widget != nullptr && widget->hasFocus() &&
        (option->state & State_Selected) != 0) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            // The menu bar has the keyboard (after Alt) with no menu open: the base style would
            // draw the title as if nothing were selected.
            QStyleOptionMenuItem selected = *item;
            selected.state |= State_Sunken;
            QProxyStyle::drawControl(element, &selected, painter, widget);
            return;
        }
    }
    if (element == CE_PushButton) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // The base style marks focus only after a Tab, and then with the default button's
            // outline: the button is drawn as unfocused and gets the focus frame on top.
            QStyleOptionButton unfocused = *button;
            unfocused.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &unfocused, painter, widget);
            if ((button->state & State_HasFocus) != 0) draw_focus_frame(*button, painter);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void PanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    if (control != CC_GroupBox || !plain_group_box(option)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto& box = *qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    const GroupBoxParts parts = group_box_parts(box);
    painter->save();
    if ((box.subControls & SC_GroupBoxFrame) != 0) {
        // The line stops either side of the caption.
        painter->setClipRegion(QRegion(box.rect) - QRegion(parts.caption));
        qDrawShadeRect(painter, parts.frame, box.palette, true, 1, 0); // etched
        painter->setClipping(false);
    }
    if ((box.subControls & SC_GroupBoxLabel) != 0 && !box.text.isEmpty()) {
        drawItemText(painter, parts.caption, Qt::AlignCenter | Qt::TextShowMnemonic, box.palette,
                     (box.state & State_Enabled) != 0, box.text, QPalette::WindowText);
    }
    painter->restore();
}

QRect PanelStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl sub, const QWidget* widget) const {
    if (control == CC_GroupBox && plain_group_box(option)) {
        const GroupBoxParts parts =
            group_box_parts(*qstyleoption_cast<const QStyleOptionGroupBox*>(option));
        switch (sub) {
        case SC_GroupBoxFrame:
            return parts.frame;
        case SC_GroupBoxLabel:
            return parts.caption;
        case SC_GroupBoxContents:
            return parts.contents;
        default:
            break;
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

} // namespace kestravel::app
