#pragma once

#include "WinmmApi.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>

namespace kaleidra {

// The audio devices on Windows as the WinMM view sees them: each device's id is its
// WinMM name, which is also what the microphone test maps by. The loopback is the
// WinMM microphone monitor, polled by its owner.
class WinmmAudioSystem final : public QObject, public AudioSystem {
    Q_OBJECT
public:
    explicit WinmmAudioSystem(QObject* parent = nullptr);

    void enumerateDevices(QObject* context, EnumerationDone done) override;
    // WinMM announces no device changes to a windowless caller; the lists are read
    // again whenever the settings window opens.
    [[nodiscard]] Subscription watchDevices(QObject* context, std::function<void()> changed) override;
    NumberedDevices numberedDevices() override;
    std::unique_ptr<MicLoopback> createLoopback() override;

private:
    DeviceEnumeration enumerateNow();

    win32::WinmmApi api_;
};

}  // namespace kaleidra
