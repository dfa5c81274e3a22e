#pragma once

#include "core/common/EventSource.h"
#include "core/voice/AudioDevice.h"
#include "platform/audio/AudioSystem.h"

#include <QList>
#include <QObject>

#include <functional>

namespace kaleidra {

// The window's audio device lists: the settings window's entries (id, label,
// channels) for inputs and outputs, kept current when devices come and go.
// One instance per window, made by the composition root.
class AudioService : public QObject {
    Q_OBJECT
public:
    explicit AudioService(AudioSystem* system, QObject* parent = nullptr);
    ~AudioService() override;

    // Enumerates on the first call only (also when that enumeration fails).
    void initialize();
    // Enumerates again; listeners hear when the new lists are in.
    void refreshDevices();
    bool isInitialized() const { return initialized_; }
    // How many enumerations have finished; the lists are meaningful once it is above 0.
    int enumerationCount() const { return generation_.value(); }
    // How the last finished enumeration went (Ok before the first one as well).
    DeviceEnumeration::Status lastStatus() const { return lastStatus_; }

    QList<AudioInputDevice> getInputDevices() const { return inputs_; }
    QList<AudioOutputDevice> getOutputDevices() const { return outputs_; }
    // The last enumeration as the media facility gave it (ids, raw labels, kinds).
    QList<MediaDevice> mediaDevices() const { return media_; }

    // Called after every enumeration (also a failed one, which empties the lists).
    [[nodiscard]] Subscription listen(QObject* context, std::function<void()> listener);

    AudioSystem* system() const { return system_; }

private:
    void apply(const DeviceEnumeration& result);

    AudioSystem* system_;
    bool initialized_ = false;
    DeviceEnumeration::Status lastStatus_ = DeviceEnumeration::Status::Ok;
    QList<MediaDevice> media_;
    QList<AudioInputDevice> inputs_;
    QList<AudioOutputDevice> outputs_;
    ValueNotifier<int> generation_{0};
    Subscription hotplug_;
};

}  // namespace kaleidra
