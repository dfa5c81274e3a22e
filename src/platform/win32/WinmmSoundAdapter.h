/*
 * Declares the Qt-side notification sound player, which owns its own WinMM function table and a
 * WinmmSoundPlayer working on that table.
 */
#pragma once

#include "WinmmApi.h"
#include "WinmmSoundPlayer.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>

namespace kaleidra {

// Notification sounds through PlaySoundW and Beep.
class WinmmSoundAdapter final : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit WinmmSoundAdapter(QObject* parent = nullptr);

    std::optional<QString> bind() override;
    std::optional<QString> playFile(const QString& path) override;
    std::optional<QString> beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    win32::WinmmApi api_;
    // Holds a reference to api_, so it must stay declared after api_.
    win32::WinmmSoundPlayer player_;
};

}  // namespace kaleidra
