/*
 * Keeps the window's device lists: each enumeration result from the AudioSystem is stored, split
 * into input and output entries, and announced by bumping a counter that listen subscribers watch.
 */
#include "AudioService.h"

#include "core/common/Logger.h"
#include "core/voice/DeviceResolution.h"

namespace kaleidra {

AudioService::AudioService(AudioSystem* system, QObject* parent) : QObject(parent), system_(system) {}

AudioService::~AudioService() = default;

void AudioService::initialize() {
    if (initialized_) return;
    // Set before enumerating, so a repeat call while the first enumeration is still running does
    // nothing.
    initialized_ = true;
    // Devices plugged in or out later refresh the lists by themselves.
    hotplug_ = system_->watchDevices(this, [this] { refreshDevices(); });
    refreshDevices();
}

void AudioService::refreshDevices() {
    system_->enumerateDevices(this, [this](const DeviceEnumeration& result) { apply(result); });
}

void AudioService::apply(const DeviceEnumeration& result) {
    lastStatus_ = result.status;
    switch (result.status) {
    case DeviceEnumeration::Status::Ok:
        // The raw list is kept and the entries are built from it, so both come from the same
        // enumeration.
        media_ = result.devices;
        inputs_ = devices::entriesOfKind(media_, QLatin1String(kAudioInputKind));
        outputs_ = devices::entriesOfKind(media_, QLatin1String(kAudioOutputKind));
        klog(QStringLiteral("[AudioService] Found %1 input devices, %2 output devices")
                 .arg(inputs_.size())
                 .arg(outputs_.size()));
        break;
    case DeviceEnumeration::Status::Unavailable:
        klog(QStringLiteral("[AudioService] Plugin not available: ") + result.error);
        // A failed or unavailable enumeration empties every list instead of keeping stale devices.
        media_.clear(), inputs_.clear(), outputs_.clear();
        break;
    case DeviceEnumeration::Status::Failed:
        klog(QStringLiteral("[AudioService] Error enumerating devices: ") + result.error);
        media_.clear(), inputs_.clear(), outputs_.clear();
        break;
    }
    // Bumped last, after the lists are set, so listeners read the new lists.
    generation_.set(generation_.value() + 1);
}

Subscription AudioService::listen(QObject* context, std::function<void()> listener) {
    return generation_.listen(context, std::move(listener));
}

}  // namespace kaleidra
