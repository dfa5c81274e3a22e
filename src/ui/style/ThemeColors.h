#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace kaleidra {

class AppTheme;

// The five interface colours of a theme, and the palette the widgets are drawn
// with. No style sheets: a style sheet cuts a widget off from palette changes. Widgets read theme colours through palette roles:
//   Window = background, Base/AlternateBase/Button/ToolTipBase = surface,
//   Highlight/Link = primary, WindowText/Text/ButtonText/ToolTipText = text,
//   PlaceholderText = textSecondary.
struct ThemeColors {
    QColor background;
    QColor surface;
    QColor primary;
    QColor text;
    QColor textSecondary;

    static ThemeColors of(const AppTheme& theme);
    // Linear blend in ARGB, t from 0 (a) to 1 (b).
    static ThemeColors blend(const ThemeColors& a, const ThemeColors& b, qreal t);

    QPalette palette() const;

    bool operator==(const ThemeColors&) const = default;
};

}  // namespace kaleidra
