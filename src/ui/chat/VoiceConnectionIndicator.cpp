/*
 * Shows the voice room's state as a small painted dot. Only setState changes it: it hides the
 * widget while disconnected and sets the tooltip from the state's printed name.
 */
#include "ui/chat/VoiceConnectionIndicator.h"

#include <QPainter>

namespace kaleidra {

VoiceConnectionIndicator::VoiceConnectionIndicator(QWidget* parent) : QWidget(parent) {
    // Two pixels wider than the dot, so the 1-pixel outline around the dot drawn at (1, 1) is not
    // clipped.
    setFixedSize(kSize + 2, kSize + 2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void VoiceConnectionIndicator::setState(VoiceConnectionState state) {
    state_ = state;
    setVisible(state != VoiceConnectionState::disconnected);
    setToolTip(printName(state));
    update();
}

void VoiceConnectionIndicator::paintEvent(QPaintEvent*) {
    if (state_ == VoiceConnectionState::disconnected) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(1, 1, kSize, kSize);
    switch (state_) {
    case VoiceConnectionState::connecting:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xFF, 0x98, 0x00));
        p.drawEllipse(dot);
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree. This arc starts at 12 o'clock and sweeps 270
        // degrees clockwise.
        p.drawArc(dot.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
        break;
    case VoiceConnectionState::connected:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x44, 0x8A, 0xFF));
        p.drawEllipse(dot);
        break;
    case VoiceConnectionState::error:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x52, 0x52));
        p.drawEllipse(dot);
        break;
    case VoiceConnectionState::disconnected: break;
    }
}

}  // namespace kaleidra
