/*
 * Draws a 270-degree arc that a 33 ms timer rotates by 12 degrees per frame. The timer runs only
 * between show and hide events.
 */
#include "Spinner.h"

#include <QPainter>

namespace kaleidra {

Spinner::Spinner(QWidget* parent, int side) : QWidget(parent), side_(side) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
    frames_.setInterval(33);
    connect(&frames_, &QTimer::timeout, this, [this] {
        // A full turn takes 30 frames, about one second.
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

void Spinner::showEvent(QShowEvent*) { frames_.start(); }
void Spinner::hideEvent(QHideEvent*) { frames_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the width and at least 2 px. The arc is inset by the stroke width
    // so the round caps stay inside.
    const qreal stroke = qMax(2.0, width() / 10.0);
    QPen pen(color_, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt angles are in sixteenths of a degree. The negative start makes the arc's start move
    // clockwise as angle_ grows.
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
}

}  // namespace kaleidra
