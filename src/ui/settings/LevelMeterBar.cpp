/*
 * Draws an input level meter that animates toward each new level. setLevel turns the raw level
 * into a fill fraction and, when that differs from the target, starts a slide from the fraction
 * shown now. step runs on a periodic scheduler timer, moves shown_ linearly over kSlide and
 * cancels the timer once it arrives. paintEvent only reads shown_.
 */
#include "LevelMeterBar.h"

#include "core/settingswindow/LevelMeter.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kaleidra {

LevelMeterBar::LevelMeterBar(Scheduler& scheduler, QWidget* parent) : QWidget(parent), scheduler_(scheduler) {
    setFixedHeight(kHeight);
    setAccessibleName(QStringLiteral("Nivel de entrada"));
}

// The timer callback captures this, so the timer is cancelled before the widget goes away.
LevelMeterBar::~LevelMeterBar() { scheduler_.cancel(timer_); }

void LevelMeterBar::setLevel(double level) {
    const double next = levelmeter::fillFraction(level);
    if (next == target_) return;
    target_ = next;
    // Sliding from shown_ rather than the old target keeps a change during a slide from jumping.
    from_ = shown_;
    startedAt_ = scheduler_.now();
    // A running timer is reused, and a new target only restarts the clock, so at most one timer
    // exists.
    if (timer_ == Scheduler::kNoTimer) timer_ = scheduler_.periodic(kFrame, this, [this] { step(); });
}

void LevelMeterBar::step() {
    const auto elapsed = scheduler_.now() - startedAt_;
    if (elapsed >= kSlide) {
        scheduler_.cancel(timer_);
        timer_ = Scheduler::kNoTimer;
        shown_ = target_;
    } else {
        // A linear blend: from 0.2 to 0.6 after 25 of 50 ms gives 0.2 + 0.4 * 0.5 = 0.4.
        shown_ = from_ + (target_ - from_) * double(elapsed.count()) / double(kSlide.count());
    }
    update();
}

void LevelMeterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlpha(26);
    painter.fillPath(clip, track);

    painter.save();
    painter.setClipPath(clip);
    QLinearGradient gradient(box.left(), 0, box.right(), 0);
    for (const auto& [at, color] : levelmeter::gradientStops()) gradient.setColorAt(at, color);
    painter.fillRect(QRectF(box.left(), box.top(), box.width() * shown_, box.height()), gradient);
    // Separators between the segments, dark in every theme so the bar reads as blocks.
    const QColor gap(0, 0, 0, 120);
    for (int i = 1; i < levelmeter::kSegments; ++i) {
        // The boundaries are evenly spaced: 4 segments on a 200 px bar give gaps centred at 50,
        // 100 and 150 px, each 2 px wide.
        const qreal x = box.left() + box.width() * i / levelmeter::kSegments;
        painter.fillRect(QRectF(x - 1, box.top(), 2, box.height()), gap);
    }
    painter.restore();
}

}  // namespace kaleidra
