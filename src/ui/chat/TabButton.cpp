/*
 * A painted chat-header tab shows its label on a faint rounded background when selected or
 * hovered, followed by a red dot or team-coloured dots. The setters return early when nothing
 * changes. Otherwise they refresh the accessible description, size hint and painting as needed, so
 * the marks a sighted user sees are also announced.
 */
#include "ui/chat/TabButton.h"

#include "ui/style/Fonts.h"

#include <QPainter>

namespace kaleidra {

namespace {
QFont tabFont(bool selected) {
    // The 13-pixel size set below overrides the 10-point size, so only the weight differs between
    // selected and unselected.
    QFont font = Fonts::ui(10, selected ? QFont::Bold : QFont::Medium);
    font.setPixelSize(13);
    return font;
}
}  // namespace

TabButton::TabButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(30);
    updateDescription();
}

void TabButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    updateGeometry();
    update();
}

void TabButton::setRedDot(bool shown) {
    if (shown == redDot_) return;
    redDot_ = shown;
    updateDescription();
    update();
}

void TabButton::setTeamDots(QList<QColor> colors) {
    if (colors == teamDots_) return;
    teamDots_ = std::move(colors);
    updateDescription();
    updateGeometry();
    update();
}

void TabButton::updateDescription() {
    // Screen readers hear the marks the eye sees.
    setAccessibleDescription(redDot_ || !teamDots_.isEmpty() ? QStringLiteral("Mensajes sin leer") : QString());
}

QSize TabButton::sizeHint() const {
    // Measured in the bold font, the wider weight, so the label still fits once the tab becomes
    // selected.
    const int text = QFontMetrics(tabFont(true)).horizontalAdvance(this->text());
    // Each team dot takes 7 pixels, plus 2 of margin, and at least 6 are kept for the red dot.
    // Three team dots give 23, so the width is text + 20 + 23.
    const int dots = teamDots_.isEmpty() ? 0 : static_cast<int>(teamDots_.size()) * 7 + 2;
    return {text + 20 + std::max(dots, 6), 30};
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect().adjusted(1, 2, -1, -2);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 28));
        p.drawRoundedRect(area, 6, 6);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(area, 6, 6);
    }
    p.setFont(tabFont(selected_));
    p.setPen(selected_ ? QColor(Qt::white) : QColor(255, 255, 255, 170));
    const int textWidth = QFontMetrics(p.font()).horizontalAdvance(text());
    const QRect textRect(10, 0, textWidth, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (redDot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x52, 0x52));
        p.drawEllipse(QPointF(textRect.right() + 5, 9), 3.5, 3.5);
    }
    // Team dots start at the red dot's x, 5 pixels right of the label, and step 7 pixels each.
    qreal x = textRect.right() + 5;
    for (const QColor& color : teamDots_) {
        p.setPen(QPen(QColor(0, 0, 0, 140), 0.8));
        p.setBrush(color);
        p.drawEllipse(QPointF(x, 9), 3, 3);
        x += 7;
    }
}

}  // namespace kaleidra
