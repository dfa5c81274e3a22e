#pragma once

#include "platform/audio/AudioSystem.h"

#include <QObject>

#include <memory>

typedef struct _GstElement GstElement;

namespace kaleidra {

namespace gstsupport {
class BusRelay;
}

// Notification sounds on the default output through GStreamer: one pipeline for
// WAV files (a new file cuts the one playing) and one for the beep. Playing runs on
// GStreamer's threads; a pipeline is taken down on the Qt thread once it ends.
// Failures that only show while playing (a corrupt file) are logged here.
class GstSoundPlayer final : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit GstSoundPlayer(QObject* parent = nullptr);
    ~GstSoundPlayer() override;

    std::optional<QString> bind() override;
    std::optional<QString> playFile(const QString& path) override;
    std::optional<QString> beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    struct Slot {
        GstElement* pipeline = nullptr;
        std::unique_ptr<gstsupport::BusRelay> relay;
    };
    std::optional<QString> start(Slot& slot, GstElement* pipeline, const QString& what);
    void release(Slot& slot);

    Slot wav_;
    Slot beep_;
};

}  // namespace kaleidra
