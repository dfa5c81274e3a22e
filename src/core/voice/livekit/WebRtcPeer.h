#pragma once

#include "ThreadBridge.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

typedef struct _GstElement GstElement;

namespace kaleidra::voice {

struct IceServerConfig {
    QStringList urls;
    QString username;
    QString credential;
};

struct PeerOptions {
    QList<IceServerConfig> iceServers;
    bool relayOnly = false;
    // Also gather on 127.0.0.1 (libnice skips loopback by itself): for a server on this machine.
    bool loopbackCandidates = false;
    int jitterLatencyMs = 50;
};

// webrtcbin's TURN form of one "turn:"/"turns:" address with its credentials
// ("turn://user:pass@host:port?transport=udp"), or none for other schemes.
std::optional<QString> turnUri(const QString& url, const QString& username, const QString& credential);
// webrtcbin's STUN form ("stun://host:port") of a "stun:" address, or none.
std::optional<QString> stunUri(const QString& url);

// One webrtcbin inside the room's pipeline, driven from the UI thread. Its
// signals are delivered on the UI thread.
class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const std::optional<QString>& error)>;
    using SdpDone = std::function<void(const QString& sdp, const std::optional<QString>& error)>;

    WebRtcPeer(GstElement* pipeline, const QString& name, const PeerOptions& options, QObject* parent = nullptr);
    ~WebRtcPeer() override;

    GstElement* element() const { return webrtc_; }
    // ICE servers and relay policy, before the first description (the join response
    // brings them after the pipeline is built).
    void configureIce(const PeerOptions& options);

    void setRemoteDescription(const QString& type, const QString& sdp, Done done);
    // Creates the answer (or offer) and sets it as the local description.
    void createAnswer(SdpDone done);
    void createOffer(SdpDone done);
    // Held back until the remote description is set.
    void addRemoteCandidate(int mlineIndex, const QString& candidate);
    bool hasRemoteDescription() const { return remoteSet_; }
    // For a peer that receives: a stream that pauses past the sender time-out keeps its
    // place. webrtcbin forgets a timed-out stream's media section, and if the stream's
    // first packets reach its output only after that (a few packets, then a mute), it
    // cannot place them and crashes. The answered offer still names the stream.
    void keepPausedStreams();
    // "new", "connecting", "connected", "disconnected", "failed", "closed".
    QString connectionState() const { return state_; }

Q_SIGNALS:
    void localCandidate(int mlineIndex, const QString& candidate);
    void negotiationNeeded();
    void connectionStateChanged(const QString& state);

private:
    void describe(bool offer, SdpDone done);
    void addLoopbackAddresses();

    GstElement* pipeline_;
    GstElement* webrtc_ = nullptr;
    ThreadBridgePtr bridge_;
    bool remoteSet_ = false;
    QList<QPair<int, QString>> pendingCandidates_;
    QString state_ = QStringLiteral("new");
};

}  // namespace kaleidra::voice
