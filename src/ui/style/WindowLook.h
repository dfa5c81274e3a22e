#pragma once

#include "ThemeColors.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kaleidra {

class ThemeService;

// The window-wide look: palette and style sheet of a root widget built from the
// current theme, rebuilt on every theme change with a 200 ms blend from the
// colours shown to the new ones. Everything inside the root inherits it.
class WindowLook : public QObject {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kTransition{200};
    static constexpr Scheduler::Duration kFrame{16};

    // Applies the current theme at once and follows its changes.
    WindowLook(ThemeService& themes, Scheduler& scheduler, QWidget* root);
    ~WindowLook() override;

    const ThemeColors& shown() const { return shown_; }
    const ThemeColors& target() const { return target_; }
    bool inTransition() const { return frameTimer_ != Scheduler::kNoTimer; }

signals:
    // The new theme's colours are fully applied.
    void applied();

private:
    void onThemeChanged();
    void step();
    void show(const ThemeColors& colors, bool final);

    ThemeService& themes_;
    Scheduler& scheduler_;
    QPointer<QWidget> root_;
    Subscription subscription_;
    ThemeColors from_;
    ThemeColors target_;
    ThemeColors shown_;
    Scheduler::Duration startedAt_{0};
    Scheduler::TimerId frameTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
