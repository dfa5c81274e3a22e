#pragma once

#include "core/common/Scheduler.h"

#include <QWidget>

namespace kaleidra {

// The 24 px input level bar: filled from the left to the level with a green to
// red gradient, cut into 20 segments by thin separators. A new level slides in
// over 50 ms; no timer runs while the level stands still.
class LevelMeterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr Scheduler::Duration kSlide{50};
    static constexpr Scheduler::Duration kFrame{16};

    LevelMeterBar(Scheduler& scheduler, QWidget* parent = nullptr);
    ~LevelMeterBar() override;

    void setLevel(double level);
    // The fraction drawn now (moves toward the level while sliding).
    double shownFraction() const { return shown_; }
    bool sliding() const { return timer_ != Scheduler::kNoTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    Scheduler& scheduler_;
    double target_ = 0.0;
    double from_ = 0.0;
    double shown_ = 0.0;
    Scheduler::Duration startedAt_{0};
    Scheduler::TimerId timer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
