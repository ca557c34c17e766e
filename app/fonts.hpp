#pragma once
// The panel's typefaces. The panel is designed for "Impact" and a Greek letter from "Symbol";
// neither ships with Debian, so each name is mapped to a free face of similar weight and width.

#include <QFont>
#include <QString>

namespace kestravel::app {

// "Impact" stands in as this heavy condensed sans (fonts-urw-base35) when Impact is missing.
inline const QString impact_stand_in = QStringLiteral("Nimbus Sans Narrow");
// "Symbol" stands in as this Times-like face, which carries the Greek letters in Unicode
// (fonts-urw-base35); the Symbol-like face of that package maps no Unicode Greek.
inline const QString symbol_stand_in = QStringLiteral("Nimbus Roman");

// Registers the two substitutions with Qt; safe to call more than once.
void install_font_substitutes();

// "Impact", 16 px: the font of the window and of every control but phiLabel.
QFont panel_font();

// phiLabel's font: "Symbol", bold, 21 px.
QFont phi_label_font();

} // namespace kestravel::app
