#include "Buttons.h"

#include "Fonts.h"

#include <QEvent>

namespace kaleidra {

namespace {
QString css(const QColor& c) { return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()); }
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}
}  // namespace

Button::Button(Kind kind, const QString& text, std::optional<Icon> icon, QWidget* parent)
    : QPushButton(text, parent), kind_(kind), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    if (kind == Kind::Filled) {
        backgroundRole_ = QPalette::Highlight;
        foregroundRole_ = QPalette::HighlightedText;
    } else {
        backgroundRole_ = QPalette::Window;
        foregroundRole_ = QPalette::WindowText;
    }
    if (kind == Kind::IconOnly) setFixedSize(40, 40);
    if (kind == Kind::Filled) setMinimumHeight(44);
    restyle();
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
Button* Button::iconButton(Icon icon, const QString& accessibleName, QWidget* parent) {
    auto* button = new Button(Kind::IconOnly, QString(), icon, parent);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

void Button::setColors(const QColor& background, const QColor& foreground) {
    background_ = background;
    foreground_ = foreground;
    restyle();
}

void Button::setRoles(QPalette::ColorRole background, QPalette::ColorRole foreground) {
    background_.reset();
    foreground_.reset();
    backgroundRole_ = background;
    foregroundRole_ = foreground;
    restyle();
}

void Button::setPointSize(qreal pointSize, QFont::Weight weight) {
    pointSize_ = pointSize;
    weight_ = weight;
    restyle();
}

void Button::setIconPixelSize(int pixels) {
    iconPixels_ = pixels;
    restyle();
}

void Button::setShrinkToFit(bool shrink) {
    shrink_ = shrink;
    fitText();
}

QColor Button::background() const { return background_.value_or(palette().color(backgroundRole_)); }
QColor Button::foreground() const { return foreground_.value_or(palette().color(foregroundRole_)); }

void Button::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !restyling_ && (!background_ || !foreground_)) restyle();
}

void Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    fitText();
}

void Button::fitText() {
    QFont font = Fonts::ui(pointSize_, weight_);
    if (shrink_ && !text().isEmpty()) {
        const int room = width() - 32 - (icon_ ? iconPixels_ + 8 : 0);
        while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text()) > room) {
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
    }
    setFont(font);
}

void Button::restyle() {
    restyling_ = true;
    const QColor bg = background();
    const QColor fg = foreground();
    QString sheet;
    switch (kind_) {
    case Kind::Filled:
        sheet = QStringLiteral(
                    "QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:10px 16px;}"
                    "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}"
                    "QPushButton:focus{border:2px solid %5;}")
                    .arg(css(bg), css(fg), css(bg.lighter(112)), css(bg.darker(115)), css(withAlpha(fg, 140)));
        break;
    case Kind::Text:
        sheet = QStringLiteral(
                    "QPushButton{background:transparent;color:%1;border:none;border-radius:6px;padding:6px 10px;}"
                    "QPushButton:hover{background:%2;}QPushButton:focus{border:1px solid %3;}")
                    .arg(css(fg), css(withAlpha(fg, 28)), css(withAlpha(fg, 110)));
        break;
    case Kind::Outlined:
        sheet = QStringLiteral(
                    "QPushButton{background:transparent;color:%1;border:1px solid %2;border-radius:8px;"
                    "padding:9px 14px;}QPushButton:hover{background:%3;}")
                    .arg(css(fg), css(withAlpha(fg, 160)), css(withAlpha(fg, 28)));
        break;
    case Kind::IconOnly:
        sheet = QStringLiteral(
                    "QPushButton{background:transparent;border:none;border-radius:20px;}"
                    "QPushButton:hover{background:%1;}QPushButton:focus{border:1px solid %2;}")
                    .arg(css(withAlpha(fg, 32)), css(withAlpha(fg, 110)));
        break;
    }
    setStyleSheet(sheet);
    if (icon_) {
        setIcon(Icons::icon(*icon_, iconPixels_, fg));
        setIconSize(QSize(iconPixels_, iconPixels_));
    }
    fitText();
    restyling_ = false;
}

}  // namespace kaleidra
