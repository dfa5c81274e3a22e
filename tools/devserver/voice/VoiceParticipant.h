#pragma once

#include "RtcAccess.h"
#include "RtpFanout.h"
#include "SdpText.h"
#include "WebRtcPeer.h"

#include "core/common/Scheduler.h"
#include "core/voice/signal/SignalCodec.h"

#include <QObject>
#include <QPointer>
#include <QWebSocket>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace kaleidra::devserver {

class VoiceRoom;

// One participant of a room: its signalling socket, its publisher connection (the
// client offers) and its subscriber connection (we offer), its published tracks and
// the tracks of others it receives.
class VoiceParticipant : public QObject {
    Q_OBJECT
public:
    struct Track {
        QString sid;
        QString cid;
        QString name;
        QString mid;
        bool muted = false;
        bool stereo = false;
        livekit::TrackSource source = livekit::MICROPHONE;
        int audioLevelId = 0;
        std::shared_ptr<RtpFanout> fanout;  // set once media arrives
    };

    VoiceParticipant(VoiceRoom& room, QWebSocket* socket, RtcGrant grant, QString sid, Scheduler& scheduler);
    ~VoiceParticipant() override;

    // Sends the join response and the first subscriber offer.
    void start(const livekit::JoinResponse& join, const QString& refreshToken);
    // Ends the session: a Leave with this reason first when `leave`, then the socket closes.
    void close(livekit::DisconnectReason reason, bool leave, bool canReconnect = false);
    // Cuts the socket without a word (admin fault injection).
    void drop();

    const QString& sid() const { return sid_; }
    const RtcGrant& grant() const { return grant_; }
    bool closing() const { return closing_; }
    livekit::ParticipantInfo info() const;
    const std::vector<Track>& tracks() const { return tracks_; }
    std::chrono::steady_clock::time_point joinedAt() const { return joinedSteady_; }

    void send(const livekit::SignalResponse& response);
    // Starts receiving a track of another participant (renegotiates the subscriber connection).
    void subscribe(const QString& publisherSid, const Track& track);
    void unsubscribe(const QString& trackSid);
    // Packets of this participant's tracks handed on to others.
    std::uint64_t forwardedPackets() const;

signals:
    void gone(VoiceParticipant* participant, livekit::DisconnectReason reason);

private:
    struct Downtrack {
        QString publisherSid;
        QString trackSid;
        int streamIndex = -1;
        int sinkId = 0;       // 0: not fed yet
        int offer = 0;        // the subscriber offer that first carried it, 0: none yet
        quint32 ssrc = 0;
        std::weak_ptr<RtpFanout> fanout;
        bool active = true;
    };

    void onBinary(const QByteArray& bytes);
    void feedAnswered(bool ok);
    void onRequest(const livekit::SignalRequest& request);
    void onPublisherOffer(const livekit::SessionDescription& offer);
    void onAddTrack(const livekit::AddTrackRequest& request);
    void onMute(const livekit::MuteTrackRequest& request);
    void onTrickle(const livekit::TrickleRequest& trickle);
    void onSubscriberDescription(const QString& type, const QString& sdp);
    void onIncomingAudio(const QString& mid, std::shared_ptr<RtpFanout> fanout);
    void sendCandidate(livekit::SignalTarget target, int mline, const QString& candidate);
    void negotiate();
    void offerIfWanted();
    void ensurePublisher();
    void unpublish(Track& track);
    void finish(livekit::DisconnectReason reason);
    void changed();
    livekit::TrackInfo trackInfo(const Track& track) const;

    VoiceRoom& room_;
    QPointer<QWebSocket> socket_;
    RtcGrant grant_;
    QString sid_;
    Scheduler& scheduler_;
    qint64 joinedAtMs_ = 0;
    std::chrono::steady_clock::time_point joinedSteady_;
    livekit::ParticipantInfo::State state_ = livekit::ParticipantInfo::JOINING;
    std::unique_ptr<WebRtcPeer> publisher_;
    std::unique_ptr<WebRtcPeer> subscriber_;
    std::vector<Track> tracks_;
    std::vector<Downtrack> downtracks_;
    std::deque<quint32> publisherOfferIds_;
    QList<SdpText::Media> publisherOffered_;  // sections of the last publisher offer
    int offersMade_ = 0;
    std::deque<int> answersPending_;  // offers whose answers are being applied, oldest first
    bool offerInFlight_ = false;
    bool offerWanted_ = false;
    bool offerScheduled_ = false;
    bool closing_ = false;
    quint32 version_ = 1;
    Scheduler::TimerId iceTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra::devserver
