/*
 * Paints one QPushButton subclass in four kinds (filled, text, outlined and icon-only), created
 * through the factory functions. Colours come from an optional fixed colour or from a palette
 * role, read at paint time, so a palette change only needs a repaint. fitText picks the font,
 * shrinking it to the width when asked, and runs after every setting that affects the text.
 * sizeHint measures the nominal font. paintEvent draws a rounded background according to kind and
 * state, then the icon and elided text, centred as far as the padding allows.
 */
#include "Buttons.h"

#include "Fonts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace kaleidra {

namespace {
// Scales the colour's existing alpha instead of replacing it. For example, alpha 200 with factor
// 110 gives 200 * 110 / 255 = 86.
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(c.alpha() * alpha / 255);
    return c;
}
constexpr int kIconGap = 8;
}  // namespace

// Painted by hand rather than with style sheets: a style sheet would stop the
// window's palette from reaching the button, and buttons follow the theme.
Button::Button(Kind kind, const QString& text, std::optional<Icon> icon, QWidget* parent)
    : QPushButton(text, parent), kind_(kind), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setAttribute(Qt::WA_Hover);
    if (kind == Kind::Filled) {
        backgroundRole_ = QPalette::Highlight;
        foregroundRole_ = QPalette::HighlightedText;
    } else {
        backgroundRole_ = QPalette::Window;
        foregroundRole_ = QPalette::WindowText;
    }
    // Icon-only buttons are a fixed 40 by 40 with a 22 px icon.
    if (kind == Kind::IconOnly) {
        setFixedSize(40, 40);
        iconPixels_ = 22;
    }
    if (kind != Kind::Filled) weight_ = QFont::Medium;
    fitText();
}

Button* Button::filled(const QString& text, std::optional<Icon> icon, QWidget* parent) {
    return new Button(Kind::Filled, text, icon, parent);
}
Button* Button::textButton(const QString& text, std::optional<Icon> icon, QWidget* parent) {
    return new Button(Kind::Text, text, icon, parent);
}
Button* Button::outlined(const QString& text, std::optional<Icon> icon, QWidget* parent) {
    return new Button(Kind::Outlined, text, icon, parent);
}
// With no visible text, the tooltip repeats the accessible name.
Button* Button::iconButton(Icon icon, const QString& accessibleName, QWidget* parent) {
    auto* button = new Button(Kind::IconOnly, QString(), icon, parent);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

void Button::setColors(const QColor& background, const QColor& foreground) {
    background_ = background;
    foreground_ = foreground;
    update();
}

// Clears any fixed colours, since they would otherwise take precedence over the new roles.
void Button::setRoles(QPalette::ColorRole background, QPalette::ColorRole foreground) {
    background_.reset();
    foreground_.reset();
    backgroundRole_ = background;
    foregroundRole_ = foreground;
    update();
}

void Button::setPointSize(qreal pointSize, QFont::Weight weight) {
    pointSize_ = pointSize;
    weight_ = weight;
    fitText();
}

void Button::setIconPixelSize(int pixels) {
    iconPixels_ = pixels;
    updateGeometry();
    update();
}

void Button::setGlyph(std::optional<Icon> icon) {
    icon_ = icon;
    fitText();
}

void Button::setShrinkToFit(bool shrink) {
    shrink_ = shrink;
    fitText();
}

int Button::padding() const { return kind_ == Kind::Text ? 10 : 16; }

// A fixed colour wins; otherwise the current palette supplies the role's colour.
QColor Button::background() const { return background_.value_or(palette().color(backgroundRole_)); }
QColor Button::foreground() const { return foreground_.value_or(palette().color(foregroundRole_)); }

void Button::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Repaints so the button picks up the new palette colours.
    if (event->type() == QEvent::PaletteChange) update();
}

void Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // Only shrinking buttons refit, because their font depends on the width.
    if (shrink_) fitText();
}

// Example: width 120, padding 16 and a 22 px icon leave room = 120 - 32 - 30 = 58. The font then
// drops 0.5 pt at a time until the text fits or the size reaches 6 pt.
void Button::fitText() {
    QFont font = Fonts::ui(pointSize_, weight_);
    if (shrink_ && !text().isEmpty() && width() > 0) {
        const int room = width() - 2 * padding() - (icon_ ? iconPixels_ + kIconGap : 0);
        while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text()) > room) {
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
    }
    // setFont is called only when the font actually changed, avoiding redundant font-change
    // events.
    if (font != this->font()) setFont(font);
    updateGeometry();
    update();
}

// Uses the nominal font, not the shrunk one. Example: a 60 px wide text button without an icon is
// 60 + 20 + 4 = 84 wide and at least 36 tall.
QSize Button::sizeHint() const {
    if (kind_ == Kind::IconOnly) return {40, 40};
    const QFontMetrics metrics(Fonts::ui(pointSize_, weight_));
    const int content = metrics.horizontalAdvance(text()) + (icon_ ? iconPixels_ + kIconGap : 0);
    const int height = kind_ == Kind::Filled ? 44 : (kind_ == Kind::Outlined ? 42 : 36);
    return {content + 2 * padding() + 4, qMax(height, metrics.height() + 12)};
}

QSize Button::minimumSizeHint() const {
    // A shrinking button may be squeezed down to 40 px wide.
    if (shrink_) return {40, sizeHint().height()};
    return sizeHint();
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fg = isEnabled() ? foreground() : withAlpha(foreground(), 110);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Icon-only buttons are round, using half the height as the radius.
    const qreal radius = kind_ == Kind::IconOnly ? box.height() / 2 : (kind_ == Kind::Text ? 6 : 8);
    const bool hovered = underMouse() && isEnabled();
    const bool pressed = isDown();

    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    switch (kind_) {
    case Kind::Filled: {
        const QColor bg = isEnabled() ? background() : withAlpha(background(), 110);
        fill = pressed ? bg.darker(115) : (hovered ? bg.lighter(112) : bg);
        break;
    }
    case Kind::Outlined:
        // The outline is set here, then falls through to share the hover and press fills of the
        // text kinds.
        border = withAlpha(fg, 170);
        [[fallthrough]];
    case Kind::Text:
    case Kind::IconOnly:
        if (pressed) {
            fill = withAlpha(fg, 50);
        } else if (hovered) {
            fill = withAlpha(fg, 28);
        }
        break;
    }
    // A focused button gets a border even when its kind has none.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) border = withAlpha(fg, 150);
    painter.setPen(border.alpha() > 0 ? QPen(border, 1.2) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int iconWidth = icon_ ? iconPixels_ : 0;
    const int gap = (icon_ && textWidth > 0) ? kIconGap : 0;
    const int total = textWidth + iconWidth + gap;
    const int pad = kind_ == Kind::IconOnly ? 0 : padding();
    // Content is centred but never starts inside the padding; wider content starts at the padding
    // and the text is elided.
    int x = qMax(pad, (width() - total) / 2);
    if (icon_) {
        painter.drawPixmap(QPoint(x, (height() - iconPixels_) / 2),
                           Icons::pixmap(*icon_, iconPixels_, fg, devicePixelRatioF()));
        x += iconWidth + gap;
    }
    if (textWidth > 0) {
        painter.setPen(fg);
        painter.setFont(font());
        // The text box extends to the right padding, plus 2 px of slack before eliding.
        const QRect textBox(x, 0, qMax(0, width() - x - pad + 2), height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, textBox.width()));
    }
}

}  // namespace kaleidra
