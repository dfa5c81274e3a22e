#pragma once

#include <QFont>

namespace kaleidra {

// The interface font: "Segoe UI" on Windows; where it is not installed (Linux)
// the next family of the list stands in, so sizes and weights stay as designed.
class Fonts {
public:
    static QStringList families();
    static QFont ui(qreal pointSize, QFont::Weight weight = QFont::Normal);
    // Sets the application-wide default font to the interface font.
    static void applyToApplication();
};

}  // namespace kaleidra
