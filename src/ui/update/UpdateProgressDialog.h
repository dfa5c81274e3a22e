#pragma once

#include "UpdateCard.h"

#include "core/common/Scheduler.h"

class QLabel;
class QProgressBar;

namespace kaleidra {

struct DownloadState;

// The download's progress. It holds only the update service's download state and
// reads it every 100 ms while the download runs, and once more when it has ended;
// it has no buttons.
class UpdateProgressDialog : public UpdateCard {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kPollInterval{100};
    static constexpr QSize kMaxSize{420, 220};

    UpdateProgressDialog(const DownloadState& state, Scheduler& scheduler, QWidget* parent = nullptr);
    ~UpdateProgressDialog() override;

    // The byte line, empty when none is shown.
    static QString byteLine(bool downloading, qint64 received, qint64 total, double progress);

    QString statusText() const;
    QString bytesText() const;
    QProgressBar* bar() const { return bar_; }

private:
    void poll();
    void redraw();

    const DownloadState& state_;
    Scheduler& scheduler_;
    Scheduler::TimerId timer_ = Scheduler::kNoTimer;
    QLabel* status_;
    QProgressBar* bar_;
    QLabel* bytes_;
    QLabel* restart_;
};

}  // namespace kaleidra
