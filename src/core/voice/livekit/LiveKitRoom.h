/*
 * Declares a voice room that runs over LiveKit signalling, and a factory that makes such rooms. A
 * SignalClient carries the signalling, VoiceMedia holds the peer connections, and the room's maps
 * tie subscriber media-section ids to remote participants and their mute state. Microphone calls
 * fail unless the phase is connected. Publishing the microphone goes through four steps in order:
 * an add_track request, the server's track_published, a publisher offer, and completePublish. A
 * watchdog timer compares received packet counts.
 */
#pragma once

#include "SignalClient.h"
#include "VoiceMedia.h"
#include "WebRtcWarmUp.h"
#include "core/voice/VoiceRoom.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <deque>
#include <memory>

namespace kaleidra::voice {

// A voice room on a LiveKit server (signalling protocol 12): the signalling socket,
// a subscriber peer connection answering the server's offers and a publisher
// peer connection carrying the microphone.
class LiveKitRoom final : public QObject, public VoiceRoom {
    Q_OBJECT
public:
    // Dead-link watchdog: this many checks in a row without audio while some is expected.
    static constexpr Scheduler::Duration kWatchdogPeriod{5000};
    // With a 5000 ms period and 3 checks, checkWatchdog reports "no audio received for 15 s" (3 *
    // 5000 / 1000).
    static constexpr int kWatchdogChecks = 3;

    LiveKitRoom(Scheduler* scheduler, MediaOptions media, QObject* parent = nullptr);
    ~LiveKitRoom() override;

    void connect(const QString& url, const QString& token, const VoiceConnectOptions& options, Done done) override;
    void disconnect(Done done) override;
    // Every outcome is reported through done. Unless the phase is connected and both media and
    // signalling exist, it fails with "not connected to a room".
    void setMicrophoneEnabled(bool enabled, const CaptureOptions& options, Done done) override;
    // Succeeds without doing anything when the track is already out or a publication is still
    // pending.
    void publishMicrophoneMuted(const CaptureOptions& options, Done done) override;
    // Stays nullopt until completePublish has succeeded once, and only then reports micMuted_.
    std::optional<bool> localAudioMuted() const override;
    QStringList remoteParticipants() const override;
    void setOutputDevice(const std::optional<QString>& deviceId) override;
    void setParticipantVolume(const QString& identity, double level) override;
    void setEventsListener(VoiceRoomEvents* listener) override { events_ = listener; }

    // For diagnostics and tests.
    QString localIdentity() const { return localIdentity_; }
    VoiceMedia* media() const { return media_.get(); }
    // RMS level (dB) of what is heard from `identity`, with MediaOptions::measureLevels.
    std::optional<double> remoteLevel(const QString& identity) const;

    // A subscriber offer's audio sections: mid -> {participant sid, track sid}.
    struct SdpTrack {
        QString participantSid;
        QString trackSid;
    };
    // Keeps only audio sections that have both a mid and a participant sid.
    static QHash<QString, SdpTrack> audioTracksOf(const QString& sdp);
    // Media-section ids in order of their m-lines.
    static QStringList midsOf(const QString& sdp);

private:
    enum class Phase { idle, joining, connecting, connected, closed };
    // version lets onParticipants drop updates older than the one stored for the same sid.
    struct Participant {
        QString sid;
        QString identity;
        quint32 version = 0;
        // Replaced in full by each ParticipantInfo accepted for this identity.
        QHash<QString, bool> audioTracks;  // track sid -> muted
    };

    void onSignal(const livekit::SignalResponse& message);
    void onJoin(const livekit::JoinResponse& join);
    std::optional<QString> startMedia();
    void onSignalClosed(const QString& reason);
    void onPeerState(bool subscriber, const QString& state);
    void handleOffer(const livekit::SessionDescription& offer);
    void answerNextOffer();
    void onTrickle(const livekit::TrickleRequest& trickle);
    void sendCandidate(bool subscriber, int mline, const QString& candidate);
    void offerPublisher();
    void maybeOfferPublisher();
    void publishMicrophone(const CaptureOptions& options, Done done);
    void sendMute(bool muted);
    void onTrackPublished(const livekit::TrackPublishedResponse& published);
    void onParticipants(const google::protobuf::RepeatedPtrField<livekit::ParticipantInfo>& infos, bool initial);
    void onSpeakers(const livekit::SpeakersChanged& speakers);
    void onQuality(const livekit::ConnectionQualityUpdate& update);
    void onRemoteTrack(const QString& mid);
    void checkWatchdog();
    void completeConnect(const std::optional<QString>& error);
    void completePublish(const std::optional<QString>& error);
    void dropConnection(const QString& reason);
    void dropOrFail(const QString& reason);
    void teardown();
    // The code handles every Done callback through this rather than calling it directly.
    void later(std::function<void()> work);
    QString identityOfSid(const QString& sid) const;

    Scheduler* scheduler_;
    MediaOptions mediaOptions_;
    VoiceConnectOptions options_;
    std::unique_ptr<SignalClient> signal_;
    std::unique_ptr<VoiceMedia> media_;
    VoiceRoomEvents* events_ = nullptr;
    Phase phase_ = Phase::idle;
    Done connectDone_;
    // Non-empty while a publication is pending. completePublish clears it, and
    // setMicrophoneEnabled may chain a second callback onto it.
    Done publishDone_;
    Scheduler::TimerId phaseTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId publishTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId watchdogTimer_ = Scheduler::kNoTimer;
    QString localSid_;
    QString localIdentity_;
    QString refreshToken_;
    // Holds remote participants only, because onParticipants skips the local identity and sid.
    QHash<QString, Participant> participants_;  // by identity
    // Kept between SpeakersChanged messages, because each message only reports changes.
    QSet<QString> activeSpeakerSids_;
    std::deque<livekit::SessionDescription> offers_;
    bool answering_ = false;
    QStringList subscriberMids_;
    QStringList publisherMids_;
    QHash<QString, SdpTrack> subscriberTracks_;  // mid -> track, from the latest offer
    QHash<QString, QString> heardMids_;          // mid -> identity, for tracks playing now
    QHash<QString, double> volumes_;             // identity -> level
    std::optional<QString> outputDevice_;
    // A fresh UUID per add_track, so onTrackPublished can match the server's reply to this
    // request.
    QString localTrackCid_;
    // Empty until the server names the track. While it is empty, sendMute does nothing.
    QString localTrackSid_;
    bool publishing_ = false;
    // Ensures maybeOfferPublisher sends at most one publisher offer.
    bool offerSent_ = false;
    bool loopback_ = false;
    bool warnedUnknown_ = false;
    bool micMuted_ = false;
    // Compared with micMuted_ once the track sid arrives, to send any mute change made in between.
    bool addedMuted_ = false;  // the muted flag our add_track carried
    quint64 lastPackets_ = 0;
    int silentChecks_ = 0;
    // Passed as the context of every timer this room schedules.
    QObject timers_;
};

class LiveKitRoomFactory final : public VoiceRoomFactory {
public:
    LiveKitRoomFactory(Scheduler* scheduler, MediaOptions media = {})
        : scheduler_(scheduler), media_(std::move(media)), warmUp_(VoiceMedia::chainFactories()) {}
    std::unique_ptr<VoiceRoom> createRoom() override { return std::make_unique<LiveKitRoom>(scheduler_, media_); }
    void prepare() override { warmUp_.start(); }
    bool prepared() const { return warmUp_.finished(); }

private:
    Scheduler* scheduler_;
    MediaOptions media_;
    WebRtcWarmUp warmUp_;
};

}  // namespace kaleidra::voice
