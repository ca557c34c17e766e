#include "app/fonts.hpp"

#include <QFontInfo>
#include <QStringList>

namespace kestravel::app {

void install_font_substitutes() {
    // Qt tries a family's substitutes before any fontconfig fallback, so the stand-in is chosen
    // deliberately rather than whatever sans the system happens to prefer.
    if (!QFont::substitutes(QStringLiteral("Impact")).contains(impact_stand_in))
        QFont::insertSubstitution(QStringLiteral("Impact"), impact_stand_in);
    if (!QFont::substitutes(QStringLiteral("Symbol")).contains(symbol_stand_in))
        QFont::insertSubstitution(QStringLiteral("Symbol"), symbol_stand_in);
}

QFont panel_font() {
    install_font_substitutes();
    QFont font(QStringLiteral("Impact"));
    font.setPixelSize(16);
    // Impact has a single, very heavy weight; its stand-in matches it only in its bold face.
    if (QFontInfo(font).family() != QStringLiteral("Impact")) font.setWeight(QFont::Bold);
    return font;
}

QFont phi_label_font() {
    install_font_substitutes();
    QFont font(QStringLiteral("Symbol"));
    font.setPixelSize(21);
    font.setBold(true);
    return font;
}

} // namespace kestravel::app
