#pragma once

#include "platform/audio/AudioSystem.h"

#include <QString>

typedef struct _GstElement GstElement;

namespace kaleidra {

class GstAudioSystem;

// The microphone test on GStreamer: pulsesrc (16 kHz mono S16LE, 100 ms blocks)
// into a tee that feeds pulsesink on the chosen output and an appsink that the
// owner drains when it polls. Nothing of it runs on the Qt thread but the poll.
class GstMicLoopback final : public MicLoopback {
public:
    explicit GstMicLoopback(GstAudioSystem& system);
    ~GstMicLoopback() override;

    bool open(std::uint32_t input, std::uint32_t output, QString* error) override;
    std::optional<QString> poll(const BlockSink& block) override;
    void close() override;

    // Playback buffering; with the 100 ms capture blocks it sets the loopback's delay.
    static constexpr int kCaptureBlockUs = 100000;
    static constexpr int kPlaybackBufferUs = 100000;

private:
    GstAudioSystem& system_;
    GstElement* pipeline_ = nullptr;
    GstElement* levels_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* sink_ = nullptr;
    QString inputId_;
    QString outputId_;  // empty: the default output
    unsigned polls_ = 0;
    static constexpr unsigned kPollsPerDeviceCheck = 25;
};

}  // namespace kaleidra
