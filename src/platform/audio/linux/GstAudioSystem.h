#pragma once

#include "platform/audio/AudioSystem.h"

#include <QObject>

#include <memory>

typedef struct _GstDeviceProvider GstDeviceProvider;

namespace kaleidra {

namespace gstsupport {
class BusRelay;
}

// Devices from GStreamer's PulseAudio device provider (PulseAudio, or PipeWire's
// pulse server): ids are pulse source/sink names, the `device` of pulsesrc and
// pulsesink. The provider runs from the first enumeration on, so devices that come
// and go are announced to the watchers.
class GstAudioSystem final : public QObject, public AudioSystem {
    Q_OBJECT
public:
    explicit GstAudioSystem(QObject* parent = nullptr);
    ~GstAudioSystem() override;

    void enumerateDevices(QObject* context, EnumerationDone done) override;
    Subscription watchDevices(QObject* context, std::function<void()> changed) override;
    NumberedDevices numberedDevices() override;
    std::unique_ptr<MicLoopback> createLoopback() override;

    // The present devices, read now (also for the loopback's numbers).
    DeviceEnumeration enumerateNow();

private:
    bool ensureStarted(QString* error);

    GstDeviceProvider* provider_ = nullptr;
    bool started_ = false;
    std::unique_ptr<gstsupport::BusRelay> relay_;
    ValueNotifier<int> changes_{0};
};

}  // namespace kaleidra
