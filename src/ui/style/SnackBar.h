#pragma once

#include "core/common/Scheduler.h"

#include <QLabel>
#include <QWidget>

namespace kaleidra {

// Transient message bar along the bottom of its host widget. A new message
// replaces the one showing and restarts its time.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kShowFor{4000};

    SnackBar(Scheduler& scheduler, QWidget* host);
    ~SnackBar() override;

    // `background` tints the bar (red for a failure).
    void showMessage(const QString& text, const QColor& background = QColor(0x32, 0x32, 0x32));
    QString text() const;
    bool isShowing() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    Scheduler& scheduler_;
    QLabel* label_;
    Scheduler::TimerId hideTimer_ = Scheduler::kNoTimer;
    QColor background_{0x32, 0x32, 0x32};
};

}  // namespace kaleidra
