#pragma once

#include "core/voice/VoiceRoom.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>

#include <memory>
#include <vector>

namespace kaleidra {

class MediaLoader;

// Stand-ins handed out at start-up for the media module's objects. Each loads the
// module on the first call that needs it; what only prepares (watching devices,
// binding the sound functions) waits for that. When the module cannot be loaded the
// calls fail with MediaLoader::unavailableMessage(), the way a missing audio stack fails.

class LazyAudioSystem final : public QObject, public AudioSystem {
    Q_OBJECT
public:
    LazyAudioSystem(MediaLoader& loader, QObject* parent = nullptr);
    ~LazyAudioSystem() override;

    void enumerateDevices(QObject* context, EnumerationDone done) override;
    [[nodiscard]] Subscription watchDevices(QObject* context, std::function<void()> changed) override;
    NumberedDevices numberedDevices() override;
    std::unique_ptr<MicLoopback> createLoopback() override;

private:
    struct Watcher;
    AudioSystem* real();

    MediaLoader& loader_;
    std::unique_ptr<AudioSystem> real_;
    std::vector<std::shared_ptr<Watcher>> watchers_;  // taken over by the real one once made
};

class LazySoundPlayer final : public SoundPlayer {
public:
    explicit LazySoundPlayer(MediaLoader& loader);
    ~LazySoundPlayer() override;

    // Binding waits for the first sound: it would load the module at start-up.
    std::optional<QString> bind() override { return std::nullopt; }
    std::optional<QString> playFile(const QString& path) override;
    std::optional<QString> beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    SoundPlayer* real(std::optional<QString>* error);

    MediaLoader& loader_;
    std::unique_ptr<SoundPlayer> real_;
};

class LazyVoiceRooms final : public VoiceRoomFactory {
public:
    LazyVoiceRooms(MediaLoader& loader, Scheduler* scheduler);
    ~LazyVoiceRooms() override;

    // Without the module: a room whose every call fails with the message.
    std::unique_ptr<VoiceRoom> createRoom() override;
    void prepare() override;

private:
    VoiceRoomFactory* real();

    MediaLoader& loader_;
    Scheduler* scheduler_;
    std::unique_ptr<VoiceRoomFactory> real_;
};

}  // namespace kaleidra
