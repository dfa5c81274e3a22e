/*
 * Builds the interface font from a family fallback list and makes it the application default at
 * the current default point size.
 */
#include "Fonts.h"

#include <QApplication>

namespace kaleidra {

QStringList Fonts::families() {
    return {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Sans Serif")};
}

QFont Fonts::ui(qreal pointSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families());
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    // The SansSerif hint lets font matching choose a sans face when none of the listed families
    // exists.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void Fonts::applyToApplication() { QApplication::setFont(ui(QApplication::font().pointSizeF())); }

}  // namespace kaleidra
