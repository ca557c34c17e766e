/*
 * Turns certain key presses into button clicks before the focused widget sees them. watch()
 * installs the filter on a widget tree, and eventFilter() then returns true to swallow a press or
 * false to let it continue to the widget. The window is also the router's parent and so deletes
 * it.
 */
#include "app/keyboard_router.hpp"

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kestravel::app {

KeyboardRouter::KeyboardRouter(QWidget* window, QWidget* panel, QAbstractButton* default_button,
                               QAbstractButton* close_button)
    : QObject(window), window_(window), panel_(panel), default_button_(default_button),
      close_button_(close_button) {}

void KeyboardRouter::watch(QWidget* widget) {
    widget->installEventFilter(this);
    // findChildren is recursive but finds only descendants that exist now; a widget added later
    // needs another watch().
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool KeyboardRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An open menu or a dialog is its own window even when parented here, so its keys pass
    // through.
    if (widget == nullptr || widget->window() != window_) return false;

    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter is Enter; the keypad flag is no modifier the user pressed.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    auto* push_button = qobject_cast<QPushButton*>(widget);
    const bool on_radio = qobject_cast<QRadioButton*>(widget) != nullptr;

    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers != Qt::NoModifier) return false;
        if (push_button != nullptr) {
            push_button->click();
            return true;
        }
        if (qobject_cast<QLineEdit*>(widget) != nullptr || on_radio ||
            qobject_cast<QGroupBox*>(widget) != nullptr) {
            default_button_->click();
            return true;
        }
        return false;
    case Qt::Key_C:
        // Shift+C counts as C, but Ctrl+C falls through, which keeps copying in the text fields
        // working.
        if (modifiers == Qt::AltModifier ||
            ((modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
             (push_button != nullptr || on_radio))) {
            close_button_->click();
            return true;
        }
        return false;
    // The panel is compared separately because isAncestorOf() is false for the widget itself.
    case Qt::Key_Escape:
        // The menu bar needs it to leave its keyboard mode (after Alt) and to close its menu.
        return widget == panel_ || panel_->isAncestorOf(widget);
    default:
        return false;
    }
}

} // namespace kestravel::app
