/*
 * Turns a microphone level into what the meter shows: a percentage, a colour band, a clamped fill
 * and a count of lit segments.
 */
#include "LevelMeter.h"

#include <cmath>

namespace kaleidra::levelmeter {

namespace {
const QColor kGreen(0xFF4CAF50);
const QColor kYellow(0xFFFFEB3B);
const QColor kOrange(0xFFFF9800);
const QColor kRed(0xFFF44336);
}  // namespace

int percent(double level) {
    if (!std::isfinite(level)) return 0;
    // The result is not clamped: 1.5 gives 150 and -0.05 gives -5.
    return static_cast<int>(std::trunc(level * 100.0));
}

Band band(double level) {
    if (level > 0.7) return Band::Red;
    if (level > 0.3) return Band::Orange;
    return Band::Green;
}

QColor bandColor(Band band) {
    switch (band) {
    case Band::Red: return kRed;
    case Band::Orange: return kOrange;
    case Band::Green: break;
    }
    return kGreen;
}

double fillFraction(double level) {
    if (!std::isfinite(level)) return 0.0;
    return std::clamp(level, 0.0, 1.0);
}

QList<std::pair<double, QColor>> gradientStops() {
    return {{0.0, kGreen}, {0.4, kGreen}, {0.6, kYellow}, {0.8, kOrange}, {1.0, kRed}};
}

int litSegments(double level) {
    // The small subtraction keeps a product a hair above a whole number from lighting one more
    // segment. For example, 0.5 gives 10, 0.51 gives ceil(10.2) = 11, and 0 gives 0.
    return static_cast<int>(std::ceil(fillFraction(level) * kSegments - 1e-9));
}

}  // namespace kaleidra::levelmeter
