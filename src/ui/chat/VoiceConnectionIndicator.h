#pragma once

#include "core/chat/ChatEnums.h"

#include <QWidget>

namespace kaleidra {

// The voice room's state as an 8-pixel dot: nothing while disconnected, orange
// with a black ring and a white arc while connecting, blue when connected, red
// on error.
class VoiceConnectionIndicator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 8;

    explicit VoiceConnectionIndicator(QWidget* parent = nullptr);

    void setState(VoiceConnectionState state);
    VoiceConnectionState state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VoiceConnectionState state_ = VoiceConnectionState::disconnected;
};

}  // namespace kaleidra
