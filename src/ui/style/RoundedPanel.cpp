/*
 * Paints a rounded box whose fill is either a fixed colour or a palette role with an alpha factor,
 * with an optional border, and provides a widget that fills itself with a diagonal gradient of
 * evenly spaced stops. The setters only store values and schedule a repaint. The drop shadow is
 * left to Qt's graphics-effect system.
 */
#include "RoundedPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

namespace kaleidra {

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {}

void RoundedPanel::setFill(const QColor& color) {
    fill_ = color;
    update();
}

void RoundedPanel::setFillRole(QPalette::ColorRole role, int alpha) {
    // Clearing the fixed colour is what makes paintEvent fall back to the palette role.
    fill_.reset();
    fillRole_ = role;
    fillAlpha_ = alpha;
    update();
}

void RoundedPanel::setBorder(const QColor& color, qreal width) {
    border_ = color;
    borderWidth_ = width;
    update();
}

void RoundedPanel::setRadius(qreal radius) {
    radius_ = radius;
    update();
}

void RoundedPanel::setShadow(qreal blurRadius, const QColor& color, const QPointF& offset) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(blurRadius);
    shadow->setColor(color);
    shadow->setOffset(offset);
    // Each call installs a new effect, and Qt replaces any previous one.
    setGraphicsEffect(shadow);
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = fill_.value_or(palette().color(fillRole_));
    // Only a role colour is scaled. An opaque role colour with fillAlpha_ 128 gets alpha 128, and
    // a role alpha of 200 becomes 100.
    if (!fill_) fill.setAlpha(fill.alpha() * fillAlpha_ / 255);
    // The box is inset by half the pen width so that the whole stroke stays inside the widget.
    const qreal inset = borderWidth_ / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(fill);
    // A border is drawn only when both its width and its alpha are above zero.
    if (borderWidth_ > 0 && border_.alpha() > 0) {
        painter.setPen(QPen(border_, borderWidth_));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(box, radius_, radius_);
}

GradientBackground::GradientBackground(QList<QColor> stops, QWidget* parent)
    : QWidget(parent), stops_(std::move(stops)) {}

void GradientBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    for (int i = 0; i < stops_.size(); ++i) {
        // Stops are spread from 0 to 1. Three stops sit at 0, 0.5 and 1. A single stop sits at 0,
        // which avoids dividing by zero.
        gradient.setColorAt(stops_.size() == 1 ? 0.0 : qreal(i) / (stops_.size() - 1), stops_[i]);
    }
    painter.fillRect(rect(), gradient);
}

}  // namespace kaleidra
