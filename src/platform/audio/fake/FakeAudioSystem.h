#pragma once

#include "core/common/ContextCallback.h"
#include "platform/audio/AudioSystem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>

namespace kaleidra {

// Scripted devices for tests: the enumeration result, the numbered view and a
// loopback whose recorded blocks the test hands in.
class FakeAudioSystem final : public AudioSystem {
public:
    struct LoopbackState {
        bool open = false;
        std::uint32_t input = 0, output = 0;
        QList<QByteArray> pending;  // blocks the next poll hands out
        std::optional<QString> failure;  // reported by the next poll
        int opens = 0, closes = 0;
    };

    DeviceEnumeration enumeration;
    NumberedDevices numbered;
    QString openError;  // non-empty: open fails with it
    std::shared_ptr<LoopbackState> loopback = std::make_shared<LoopbackState>();
    int enumerations = 0;
    // True: enumerations wait (like a sound server that does not answer) until answerHeld().
    bool holdEnumerations = false;
    void answerHeld();

    void enumerateDevices(QObject* context, EnumerationDone done) override;
    Subscription watchDevices(QObject* context, std::function<void()> changed) override;
    NumberedDevices numberedDevices() override { return numbered; }
    std::unique_ptr<MicLoopback> createLoopback() override;

    // Replaces the devices and tells the watchers.
    void plug(QList<MediaDevice> devices);

private:
    ValueNotifier<int> changes_{0};
    QList<ContextCallback<const DeviceEnumeration&>> held_;
};

class FakeSoundPlayer final : public SoundPlayer {
public:
    QStringList played;  // "file:<path>" and "beep:<hz>:<ms>"
    std::optional<QString> failBind, failPlay, failBeep;

    std::optional<QString> bind() override { return failBind; }
    std::optional<QString> playFile(const QString& path) override {
        if (failPlay) return failPlay;
        played << QStringLiteral("file:") + path;
        return std::nullopt;
    }
    std::optional<QString> beep(std::uint32_t hz, std::uint32_t ms) override {
        if (failBeep) return failBeep;
        played << QStringLiteral("beep:%1:%2").arg(hz).arg(ms);
        return std::nullopt;
    }
};

}  // namespace kaleidra
