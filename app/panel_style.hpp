#pragma once
// The window's own touches on top of the application's style (Fusion where no desktop sets one),
// set on the menu bar, the type group and the push buttons only:
//   - the menu bar's title is highlighted while the menu bar has the keyboard (after Alt), not
//     only while its menu is open, so that the mode is visible;
//   - a group box carries its caption on the frame's top line, its contents below the caption;
//   - a focused push button shows a dotted focus frame inside its edge, also when the focus did
//     not arrive by Tab (the base style marks it only after a Tab, and then with the default
//     button's highlighted outline, which stays the default button's alone).

#include <QProxyStyle>

namespace kestravel::app {

class PanelStyle : public QProxyStyle {
  public:
    // Works over a fresh instance of the application's style.
    PanelStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
};

} // namespace kestravel::app
