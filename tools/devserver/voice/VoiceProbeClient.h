/*
 * Declares the probe client: its options choose the server, the token and whether a tone is
 * published, and after open() the getters expose join progress, the join response and counters
 * over received audio. Signals report each decoded response, the first received audio stream and
 * the end of the socket. Two WebRtcPeer objects are owned: the subscriber, made at join, and the
 * publisher, made only after the server confirms the track.
 */
#pragma once

#include "RtpFanout.h"
#include "WebRtcPeer.h"

#include "core/voice/signal/SignalCodec.h"

#include <QObject>
#include <QWebSocket>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kaleidra::devserver {

// A minimal LiveKit client on webrtcbin for tests and benchmarks: joins a room,
// publishes a generated tone with the audio-level extension, and counts the
// packets it receives from the others. Not a player-facing client.
class VoiceProbeClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Base URL only; open() appends "/rtc" and the query.
        QString url;  // ws://host:port
        QString token;
        // When false, no track is requested and no publisher peer is ever created.
        bool publish = true;
        double toneHz = 440;
        double toneVolume = 0.3;
    };

    explicit VoiceProbeClient(Options options, QObject* parent = nullptr);
    ~VoiceProbeClient() override;

    void open();
    void leave();
    void abort();

    bool joined() const { return joined_; }
    bool subscriberConnected() const { return subscriberConnected_; }
    const livekit::JoinResponse& joinResponse() const { return join_; }
    std::uint64_t receivedPackets() const;
    int receivedStreams() const { return static_cast<int>(incoming_.size()); }
    std::chrono::steady_clock::time_point openedAt() const { return openedAt_; }
    std::optional<std::chrono::steady_clock::time_point> firstPacketAt() const;
    QWebSocket& socket() { return socket_; }
    void send(const livekit::SignalRequest& request);

signals:
    void response(const livekit::SignalResponse& response);
    void firstAudio();
    void closed();

private:
    void onBinary(const QByteArray& bytes);
    void onTrickle(const livekit::TrickleRequest& trickle);
    void sendCandidate(livekit::SignalTarget target, int mline, const QString& candidate);
    void startPublishing();
    void ensureSubscriber();

    Options options_;
    QWebSocket socket_;
    std::chrono::steady_clock::time_point openedAt_;
    bool joined_ = false;
    bool subscriberConnected_ = false;
    livekit::JoinResponse join_;
    std::unique_ptr<WebRtcPeer> publisher_;
    std::unique_ptr<WebRtcPeer> subscriber_;
    // One fanout per received audio stream, in arrival order; receivedStreams is its size.
    std::vector<std::shared_ptr<RtpFanout>> incoming_;
};

}  // namespace kaleidra::devserver
