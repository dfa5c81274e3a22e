#pragma once

#include "core/common/ContextCallback.h"
#include "platform/audio/AudioSystem.h"

#include <QObject>

#include <memory>
#include <vector>

typedef struct _GstDeviceProvider GstDeviceProvider;

namespace kaleidra {

namespace gstsupport {
class BusRelay;
}

// Devices from GStreamer's PulseAudio device provider (PulseAudio, or PipeWire's
// pulse server): ids are pulse source/sink names, the `device` of pulsesrc and
// pulsesink. The provider runs from the first enumeration on, so devices that come
// and go are announced to the watchers.
//
// The provider is started on a thread of its own: a sound server that accepts the
// connection and then says nothing holds the start for libpulse's 30 s, and the
// window must not freeze meanwhile. Enumerations asked while it starts are answered
// when it has started (or failed).
class GstAudioSystem final : public QObject, public AudioSystem {
    Q_OBJECT
public:
    explicit GstAudioSystem(QObject* parent = nullptr);
    ~GstAudioSystem() override;

    void enumerateDevices(QObject* context, EnumerationDone done) override;
    Subscription watchDevices(QObject* context, std::function<void()> changed) override;
    NumberedDevices numberedDevices() override;
    std::unique_ptr<MicLoopback> createLoopback() override;

    // The present devices, read now (also for the loopback's numbers). Once a start
    // went to the background and the provider is not running: Failed at once, no
    // wait (the next enumeration tries again).
    DeviceEnumeration enumerateNow();

private:
    enum class Phase { Idle, Starting, Started };
    struct Mailbox;
    struct StartResult;

    bool ensureStarted(QString* error);
    void startInBackground();
    void takeStart(StartResult& result);
    void watchBus();

    GstDeviceProvider* provider_ = nullptr;
    bool started_ = false;
    Phase phase_ = Phase::Idle;
    bool startedInBackground_ = false;
    DeviceEnumeration failedStart_;  // what the last background start that failed found
    std::shared_ptr<Mailbox> mailbox_;
    std::vector<ContextCallback<const DeviceEnumeration&>> waiting_;
    std::unique_ptr<gstsupport::BusRelay> relay_;
    ValueNotifier<int> changes_{0};
};

}  // namespace kaleidra
