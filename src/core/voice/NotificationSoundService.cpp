/*
 * Plays the chat's sounds through a SoundPlayer. `initialize` binds the player and copies the two
 * WAV assets into the temporary directory, recording each path only after its copy succeeds. The
 * play methods use those recorded copies or log that the sound is not loaded. The join beep needs
 * no file, and every failure is only logged.
 */
#include "NotificationSoundService.h"

#include "core/common/Logger.h"
#include "platform/audio/AudioSystem.h"

#include <QFile>
#include <QSaveFile>

namespace kaleidra {

namespace {

// Tone for `SoundPlayer::beep`: frequency, then length in milliseconds.
constexpr std::uint32_t kBeepFrequency = 800;
constexpr std::uint32_t kBeepDurationMs = 100;

// Copies one asset; an error text on failure.
std::optional<QString> copyAsset(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1: %2").arg(from, source.errorString());
    const QByteArray bytes = source.readAll();
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(to, target.errorString());
    }
    return std::nullopt;
}

}  // namespace

NotificationSoundService::NotificationSoundService(SoundPlayer& player, QString assetDirectory, QString tempDirectory)
    : player_(player), assetDirectory_(std::move(assetDirectory)), tempDirectory_(std::move(tempDirectory)) {}

void NotificationSoundService::initialize() {
    // A failed bind is logged, but the WAV copies are still made.
    if (const auto error = player_.bind()) {
        klog(QStringLiteral("[NotificationSound] Failed to init Windows functions: ") + *error);
    }
    extractWavFiles();
    klog(QStringLiteral("[NotificationSound] Service initialized"));
}

// The copies are made in order, and a failed first copy skips the second, so neither sound becomes
// available. Paths recorded by an earlier `initialize` are never cleared and stay set even when a
// later copy fails.
void NotificationSoundService::extractWavFiles() {
    const QString notification = tempDirectory_ + QStringLiteral("/notification.wav");
    if (auto error = copyAsset(assetDirectory_ + QStringLiteral("/notification.wav"), notification)) {
        klog(QStringLiteral("[NotificationSound] Failed to extract WAV files: ") + *error);
        return;
    }
    notificationPath_ = notification;
    const QString joinRequest = tempDirectory_ + QStringLiteral("/solicitar_escena.wav");
    if (auto error = copyAsset(assetDirectory_ + QStringLiteral("/solicitar_escena.wav"), joinRequest)) {
        klog(QStringLiteral("[NotificationSound] Failed to extract WAV files: ") + *error);
        return;
    }
    joinRequestPath_ = joinRequest;
    klog(QStringLiteral("[NotificationSound] WAV files extracted to: ") + tempDirectory_);
}

// Returns whether playback started; the player's error text goes to the log.
bool NotificationSoundService::playWav(const QString& path) {
    if (const auto error = player_.playFile(path)) {
        klog(QStringLiteral("[NotificationSound] Failed to play Windows WAV: ") + *error);
        return false;
    }
    return true;
}

void NotificationSoundService::playNotification() {
    if (!notificationPath_) {
        klog(QStringLiteral("[NotificationSound] Notification WAV not loaded"));
        return;
    }
    if (playWav(*notificationPath_)) {
        klog(QStringLiteral("[NotificationSound] Playing notification.wav"));
    }
}

void NotificationSoundService::playJoinRequest() {
    if (!joinRequestPath_) {
        klog(QStringLiteral("[NotificationSound] Join request WAV not loaded"));
        return;
    }
    if (playWav(*joinRequestPath_)) {
        klog(QStringLiteral("[NotificationSound] Playing solicitar_escena.wav"));
    }
}

void NotificationSoundService::playJoinBeep() {
    if (const auto error = player_.beep(kBeepFrequency, kBeepDurationMs)) {
        klog(QStringLiteral("[NotificationSound] Failed to play Windows beep: ") + *error);
        return;
    }
    klog(QStringLiteral("[NotificationSound] Playing Windows beep"));
}

}  // namespace kaleidra
