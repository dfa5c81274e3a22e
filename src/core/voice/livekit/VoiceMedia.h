#pragma once

#include "ThreadBridge.h"
#include "WebRtcPeer.h"
#include "core/voice/VoiceRoom.h"

#include <QHash>
#include <QPointer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace kaleidra::voice {

// Where sound comes from and goes to, when not the devices (tests, benchmarks):
// gst-launch descriptions of one source and one sink, e.g. "audiotestsrc is-live=true".
struct MediaOptions {
    QString captureLaunch;
    QString playbackLaunch;
    // Post the level of every heard track (remoteLevel()); off in normal use.
    bool measureLevels = false;
    int levelIntervalMs = 100;
    // The playback chain rests once nothing has been heard for this long (0: never):
    // the mixer stops, the device's stream stays open with nothing to play, and the next
    // sound heard starts the mixer again.
    int restAfterQuietMs = 5000;
};

// The GStreamer side of one room: one pipeline holding the publisher and the
// subscriber webrtcbin, the microphone chain (capture, webrtcdsp, audio-level
// metadata, Opus, RTP with the RFC 6464 extension) and the playback chain
// (one branch per heard track with its own volume, a mixer, the echo probe, the
// output device). Driven from the UI thread. While nothing is heard the playback
// chain rests: the mixer stops and the device's stream stays open with nothing to
// play (a stream opened in the middle of a call can take seconds to start playing).
class VoiceMedia : public QObject {
    Q_OBJECT
public:
    static constexpr int kAudioLevelExtensionId = 1;
    static constexpr int kOpusPayloadType = 111;
    // PulseAudio device buffers (µs): the playback buffer and the segment (wake-up) size.
    static constexpr qint64 kOutputBufferUs = 60000;
    static constexpr qint64 kDeviceSegmentUs = 20000;

    VoiceMedia(Scheduler* scheduler, const MediaOptions& media, const PeerOptions& peers,
               const std::optional<QString>& outputDevice, QObject* parent = nullptr);
    ~VoiceMedia() override;
    // The element factories of the microphone and playback chains (for loading ahead).
    static std::vector<std::string> chainFactories();

    // Builds the playback chain and starts the pipeline. Errors are plain text.
    std::optional<QString> start();
    WebRtcPeer* publisher() const { return publisher_.get(); }
    WebRtcPeer* subscriber() const { return subscriber_.get(); }

    // Adds the microphone chain and its send-only transceiver to the publisher.
    std::optional<QString> startCapture(const CaptureOptions& options);
    bool capturing() const { return captureBin_ != nullptr; }
    // The microphone's format has reached the publisher: an offer can describe it.
    bool captureReady() const { return captureReady_; }
    // Sends silence instead of the microphone, and once the publisher knows the format
    // only a block about once a second (the microphone chain rests); once such a block
    // went out on a connected publisher, a device microphone is paused. The track stays.
    void setCaptureMuted(bool muted);
    bool captureMuted() const { return captureMuted_; }
    // Muted, and the microphone device is paused (not read) until the unmute.
    bool captureResting() const { return captureResting_; }

    // Before start: the device the output opens. While running: the output is
    // swapped between two buffers of the playback chain, the call goes on.
    void setOutputDevice(const std::optional<QString>& deviceId);
    // Playback level of the heard track carried by media section `mid`.
    void setTrackVolume(const QString& mid, double level);
    // RMS level in dB of that track's last window, none before the first or when none
    // came for five windows (nothing arrives while the sender is muted). measureLevels only.
    std::optional<double> remoteLevel(const QString& mid) const;
    // RTP packets received on every heard track so far (the dead-link watchdog reads it).
    quint64 receivedPackets() const { return received_->load(); }
    // Decoded blocks of every heard track handed to the mixer: what reaches the player.
    quint64 mixedBlocks() const { return mixed_->load(); }
    // The playback chain is at rest (nothing heard for a while): it costs nothing.
    bool playbackResting() const;

    struct Output;  // the playback chain's state, reached from streaming threads (internal)

Q_SIGNALS:
    void remoteTrackAdded(const QString& mid);
    void captureFormatKnown();
    void failed(const QString& error);

private:
    struct Shared;  // state reached from streaming threads
    static void linkRemotePad(const std::shared_ptr<Shared>& shared, GstPad* pad);
    // Builds the playback chain up to the device into the pipeline (not started).
    std::optional<QString> buildPlayback();
    // Passes a heard branch's blocks to the mixer, counts them, and starts a resting chain
    // with the first one that carries sound.
    static void gateBranch(const std::shared_ptr<Output>& output, GstPad* branchOut);
    void watchQuiet();
    void restPlayback();
    // Before the pipeline stops: a resting chain's elements follow it again.
    void closePlayback();
    static void countBuffers(GstPad* pad, const std::shared_ptr<std::atomic<quint64>>& count);
    GstElement* makeSink();
    GstElement* makeSource(const std::optional<QString>& deviceId);
    void restMicrophone();

    MediaOptions media_;
    GstElement* pipeline_ = nullptr;
    GstElement* mixer_ = nullptr;
    std::shared_ptr<Output> output_;
    Scheduler::TimerId quietTimer_ = Scheduler::kNoTimer;
    GstElement* captureBin_ = nullptr;
    GstElement* source_ = nullptr;  // inside captureBin_
    std::optional<QString> captureDevice_;
    GstElement* muteVolume_ = nullptr;
    std::unique_ptr<WebRtcPeer> publisher_;
    std::unique_ptr<WebRtcPeer> subscriber_;
    ThreadBridgePtr bridge_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::atomic<quint64>> received_;
    std::shared_ptr<std::atomic<quint64>> mixed_;
    std::optional<QString> outputDevice_;
    QString probeName_;
    bool captureMuted_ = false;
    bool captureReady_ = false;
    bool captureResting_ = false;
    QHash<QString, double> pendingVolumes_;
    struct Level {
        double db = 0;
        Scheduler::Duration at{0};
    };
    QHash<QString, Level> levels_;
    Scheduler* scheduler_;
};

}  // namespace kaleidra::voice
