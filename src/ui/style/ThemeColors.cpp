/*
 * Reads five colours from an AppTheme, blends two such sets channel by channel, and expands a set
 * into a full QPalette for the Active, Inactive and Disabled groups. WindowLook animates theme
 * changes with blend and then applies palette to its root widget.
 */
#include "ThemeColors.h"

#include "core/theme/AppTheme.h"

namespace kaleidra {

namespace {
QColor mix(const QColor& a, const QColor& b, qreal t) {
    // Each channel moves by the fraction t and is clamped to 0–255. For example, t 0.25 from 0 to
    // 200 gives 50. The clamp keeps a t outside 0..1 from producing an invalid channel.
    auto channel = [t](int x, int y) { return qBound(0, qRound(x + (y - x) * t), 255); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}
// Text drawn on the primary colour: black or white, whichever reads better.
QColor onColor(const QColor& c) { return c.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white); }
}  // namespace

ThemeColors ThemeColors::of(const AppTheme& theme) {
    // The values follow the field order: background, surface, primary, text, textSecondary.
    return {theme.background(), theme.surface(), theme.primary(), theme.text(), theme.textSecondary()};
}

ThemeColors ThemeColors::blend(const ThemeColors& a, const ThemeColors& b, qreal t) {
    // Alpha is blended as well, so translucent theme colours fade smoothly.
    return {mix(a.background, b.background, t), mix(a.surface, b.surface, t), mix(a.primary, b.primary, t),
            mix(a.text, b.text, t), mix(a.textSecondary, b.textSecondary, t)};
}

QPalette ThemeColors::palette() const {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Disabled text keeps about 38 % of its own alpha. An opaque text colour (255) becomes 97.
        const QColor fg = disabled ? withAlpha(text, text.alpha() * 97 / 255) : text;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, fg);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, surface.lighter(110));
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, fg);
        p.setColor(group, QPalette::Text, fg);
        p.setColor(group, QPalette::BrightText, fg);
        p.setColor(group, QPalette::PlaceholderText, textSecondary);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
        // Disabled highlight gets a fixed alpha of 97, whatever the alpha of primary.
        p.setColor(group, QPalette::Highlight, disabled ? withAlpha(primary, 97) : primary);
        // Black is chosen when the primary's lightness is above 0.6, white otherwise.
        p.setColor(group, QPalette::HighlightedText, onColor(primary));
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::LinkVisited, primary.darker(120));
        p.setColor(group, QPalette::Light, surface.lighter(130));
        p.setColor(group, QPalette::Midlight, surface.lighter(115));
        p.setColor(group, QPalette::Mid, withAlpha(textSecondary, 90));
        p.setColor(group, QPalette::Dark, background.darker(130));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 160));
    }
    return p;
}

}  // namespace kaleidra
