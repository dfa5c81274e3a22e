#pragma once

#include "core/common/EventSource.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kaleidra {

// One audio device as the media facility sees it.
//
// `id` is what the voice room captures from or plays to. On Linux it is the
// PulseAudio name of the source or sink (PipeWire's pulse server gives the same
// names), exactly the value of GStreamer's `device` property on pulsesrc (inputs)
// and pulsesink (outputs), e.g. "alsa_input.usb-Foo-00.mono-fallback". A stored id
// means the same device in every process and survives restarts while the device
// keeps its name. `label` is the device's description for people.
struct MediaDevice {
    QString id;
    QString label;
    QString kind;            // "audioinput" or "audiooutput"
    bool isDefault = false;  // the system's current default of its kind
    bool operator==(const MediaDevice&) const = default;
};

inline constexpr const char* kAudioInputKind = "audioinput";
inline constexpr const char* kAudioOutputKind = "audiooutput";
// The numbered view's "system default output" number.
inline constexpr std::uint32_t kWaveMapper = 0xFFFFFFFFu;

struct DeviceEnumeration {
    enum class Status {
        Ok,
        Unavailable,  // the audio stack itself is missing in this process
        Failed,       // the stack is there but enumeration failed (no audio server...)
    };
    Status status = Status::Ok;
    QList<MediaDevice> devices;  // in enumeration order
    QString error;               // set unless Ok
};

// The loopback of the microphone test: captures 16 kHz mono 16-bit blocks of 100 ms
// from an input and plays each one straight to an output. Polled by its owner.
class MicLoopback {
public:
    virtual ~MicLoopback() = default;

    // `input` and `output` are numbers of the numbered view (`AudioSystem::numberedDevices`);
    // `output` may be kWaveMapper for the default output. False (with `error`, a log
    // line of its own) when either side cannot be opened; nothing stays open then.
    virtual bool open(std::uint32_t input, std::uint32_t output, QString* error) = 0;
    // Hands every recorded block finished since the last poll to `block` (bytes,
    // length) once, and queues it for playback. Returns an error text when the
    // devices failed meanwhile (unplugged...), otherwise none.
    using BlockSink = std::function<void(const char* data, int length)>;
    virtual std::optional<QString> poll(const BlockSink& block) = 0;
    // Releases everything; harmless when nothing is open.
    virtual void close() = 0;
};

// The platform's audio devices: the media-device view (ids for the voice room) and
// the numbered view of the microphone test (on Windows the WinMM device numbers and
// their names of at most 31 characters; on Linux the positions in the device list).
class AudioSystem {
public:
    using EnumerationDone = std::function<void(const DeviceEnumeration&)>;

    virtual ~AudioSystem() = default;

    // Completes later, never inside the call, and not at all once `context` is gone.
    virtual void enumerateDevices(QObject* context, EnumerationDone done) = 0;
    // Called (without data) whenever a device appears or disappears.
    [[nodiscard]] virtual Subscription watchDevices(QObject* context, std::function<void()> changed) = 0;

    struct NumberedDevices {
        QStringList inputs;   // index = device number
        QStringList outputs;
        QString error;        // set when the view could not be read
    };
    virtual NumberedDevices numberedDevices() = 0;

    virtual std::unique_ptr<MicLoopback> createLoopback() = 0;
};

// Short notification sounds on the system's default output.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Prepares the playing functions; an error text when they are unavailable (the
    // play calls then try again themselves).
    virtual std::optional<QString> bind() = 0;
    // Starts a WAV file and returns at once; a new sound cuts one still playing.
    virtual std::optional<QString> playFile(const QString& path) = 0;
    // A short tone; returns at once.
    virtual std::optional<QString> beep(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;
};

}  // namespace kaleidra
