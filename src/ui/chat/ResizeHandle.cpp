/*
 * Draws the corner grip and turns a left-button drag into a stream of relative moves. A press
 * records the global pointer position; each move emits the difference from the last recorded
 * position and then stores the new one; a release ends the drag. Global coordinates keep the
 * deltas correct even while the handle itself moves as the panel is resized.
 */
#include "ui/chat/ResizeHandle.h"

#include <QMouseEvent>
#include <QPainter>

namespace kaleidra {

namespace {
constexpr int kGlyph = 12;
constexpr int kInset = 4;
}  // namespace

ResizeHandle::ResizeHandle(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::SizeFDiagCursor);
    setAccessibleName(QStringLiteral("Cambiar tamaño del chat"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor stroke(Qt::white);
    stroke.setAlphaF(0.5);
    p.setPen(QPen(stroke, 2));
    // A 12 x 12 canvas inset 4 from the corner.
    p.translate(width() - kInset - kGlyph, height() - kInset - kGlyph);
    const qreal w = kGlyph, h = kGlyph;
    // In the 12 × 12 box the strokes run from (12, 8) to (8, 12) and from (12, 4) to (4, 12).
    p.drawLine(QPointF(w, h - 4), QPointF(w - 4, h));
    p.drawLine(QPointF(w, h - 8), QPointF(w - 8, h));
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    last_ = event->globalPosition();
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const QPointF now = event->globalPosition();
    const QPointF delta = now - last_;
    last_ = now;
    // Zero-length steps are dropped, so every emitted delta is non-zero.
    if (!delta.isNull()) emit resized(delta.x(), delta.y());
    event->accept();
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    event->accept();
}

}  // namespace kaleidra
