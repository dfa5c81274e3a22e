#pragma once

#include <QColor>
#include <QList>

#include <utility>

namespace kaleidra::levelmeter {

// How the audio section shows a microphone level (0.0 to 1.0).

enum class Band { Green, Orange, Red };

inline constexpr int kSegments = 20;

// The level as a whole percentage, cut toward zero (0.999 shows 99).
int percent(double level);
// Red above 0.7, orange above 0.3, green otherwise.
Band band(double level);
QColor bandColor(Band band);
// How far the bar is filled: the level kept between 0 and 1 (not a number gives 0).
double fillFraction(double level);
// The bar's gradient: green up to 0.4, yellow at 0.6, orange at 0.8, red at 1.0.
QList<std::pair<double, QColor>> gradientStops();
// Segments the fill reaches into, 0 to kSegments.
int litSegments(double level);

}  // namespace kaleidra::levelmeter
