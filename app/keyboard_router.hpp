#pragma once
// The window's keyboard rules, all in one place. Qt's default-button logic lives in QDialog and
// its mnemonics would bind Alt+C on their own; a main window gets neither, so this filter sees
// each key press before the control that has the focus:
//   - Enter (no Shift, Ctrl or Alt) on a push button clicks that button; in a text field or on
//     the radio group it clicks the default button;
//   - Alt+C anywhere, and C while a push button or radio button has the focus, click the close
//     button;
//   - Escape does nothing in the panel's controls; in the menu bar and its menus it does what it
//     does in any Qt program (closes the open menu, leaves the menu bar's keyboard mode).

#include <QObject>

class QAbstractButton;
class QWidget;

namespace kestravel::app {

class KeyboardRouter : public QObject {
  public:
    KeyboardRouter(QWidget* window, QWidget* panel, QAbstractButton* default_button,
                   QAbstractButton* close_button);

    // Routes the keys of widget and of all its descendants.
    void watch(QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    QWidget* panel_;
    QAbstractButton* default_button_;
    QAbstractButton* close_button_;
};

} // namespace kestravel::app
