#pragma once

#include "core/voice/NotificationSounds.h"

#include <QString>

#include <optional>

namespace kaleidra {

class SoundPlayer;

// The chat's sounds: two WAV assets copied once into the temporary directory and
// played from there on the default output; the join beep is a short tone. Nothing
// here blocks the caller or reports a failure to it: failures are logged.
class NotificationSoundService final : public NotificationSounds {
public:
    // `assetDirectory` holds "notification.wav" and "solicitar_escena.wav" (the
    // application's assets, ":/assets/sounds" in the built program); the copies go
    // to `tempDirectory`.
    NotificationSoundService(SoundPlayer& player, QString assetDirectory, QString tempDirectory);

    void initialize() override;
    void playNotification() override;
    void playJoinRequest() override;
    void playJoinBeep() override;

    std::optional<QString> notificationPath() const { return notificationPath_; }
    std::optional<QString> joinRequestPath() const { return joinRequestPath_; }

    static QString defaultAssetDirectory() { return QStringLiteral(":/assets/sounds"); }

private:
    void extractWavFiles();
    // Logs its failure and then false: "Playing ..." is only logged for a sound that started.
    bool playWav(const QString& path);

    SoundPlayer& player_;
    QString assetDirectory_;
    QString tempDirectory_;
    std::optional<QString> notificationPath_;
    std::optional<QString> joinRequestPath_;
};

}  // namespace kaleidra
