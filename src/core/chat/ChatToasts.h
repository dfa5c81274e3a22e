#pragma once

#include "core/common/Scheduler.h"

#include <QObject>
#include <QString>

namespace kaleidra {

// The chat page's short notices at the bottom of the panel: one toast at a time,
// hidden 4 seconds after it was shown; a new one replaces it and starts the 4
// seconds again.
class ChatToasts final : public QObject {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kShownFor{4'000};
    static constexpr quint32 kRed = 0xFFFF5252;
    static constexpr quint32 kGreen = 0xFF4CAF50;
    static constexpr quint32 kOrange = 0xFFFFAB40;

    explicit ChatToasts(Scheduler& scheduler, QObject* parent = nullptr);
    ~ChatToasts() override;

    bool shown() const { return shown_; }
    const QString& text() const { return text_; }
    // The requested colour as 0xAARRGGBB; drawn at 90 % opacity.
    quint32 color() const { return color_; }

    void showToast(const QString& text, quint32 color);

signals:
    void changed();

private:
    Scheduler& scheduler_;
    bool shown_ = false;
    QString text_;
    quint32 color_ = kRed;
    Scheduler::TimerId timer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
