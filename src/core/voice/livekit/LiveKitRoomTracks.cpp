// The room's microphone publication, participants, speakers and heard tracks.
#include "LiveKitRoom.h"

#include <QUuid>

namespace kaleidra::voice {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Unlisted quality values are reported as good.
ConnectionQuality qualityOf(livekit::ConnectionQuality quality) {
    switch (quality) {
    case livekit::POOR: return ConnectionQuality::poor;
    case livekit::GOOD: return ConnectionQuality::good;
    case livekit::EXCELLENT: return ConnectionQuality::excellent;
    case livekit::LOST: return ConnectionQuality::lost;
    default: return ConnectionQuality::good;
    }
}

}  // namespace

// ---- microphone ------------------------------------------------------------

void LiveKitRoom::setMicrophoneEnabled(bool enabled, const CaptureOptions& options, Done done) {
    if (phase_ != Phase::connected || !media_ || !signal_) {
        later([done] { done(QStringLiteral("not connected to a room")); });
        return;
    }
    // Muting takes effect locally at once. If the server has not named the track yet,
    // onTrackPublished later sends the mute through the addedMuted_ check.
    if (!enabled) {
        micMuted_ = true;
        media_->setCaptureMuted(true);
        sendMute(true);
        later([done] { done(std::nullopt); });
        return;
    }
    micMuted_ = false;
    media_->setCaptureMuted(false);
    // While already publishing, capture is restarted with the new options so a changed device
    // takes effect, and then the track is unmuted on the server.
    if (publishing_) {
        // A different microphone (the emergency reset) is taken at once.
        if (const auto error = media_->startCapture(options)) {
            later([done, error] { done(error); });
            return;
        }
        sendMute(false);
        later([done] { done(std::nullopt); });
        return;
    }
    // Example: publishMicrophoneMuted is pending and the user then enables the microphone. The
    // earlier callback runs first, then this one, both with the same result.
    if (publishDone_) {
        // A muted publication on its way: it goes out open (or is unmuted once the server knows it).
        sendMute(false);
        publishDone_ = [first = std::move(publishDone_), done](const std::optional<QString>& error) {
            first(error);
            done(error);
        };
        return;
    }
    publishMicrophone(options, std::move(done));
}

void LiveKitRoom::publishMicrophoneMuted(const CaptureOptions& options, Done done) {
    if (phase_ != Phase::connected || !media_ || !signal_) {
        later([done] { done(QStringLiteral("not connected to a room")); });
        return;
    }
    // A second muted publish does not touch micMuted_ or the capture state.
    if (publishing_ || publishDone_) {
        later([done] { done(std::nullopt); });
        return;
    }
    micMuted_ = true;
    media_->setCaptureMuted(true);
    publishMicrophone(options, std::move(done));
}

void LiveKitRoom::sendMute(bool muted) {
    // Before the server named the track, onTrackPublished sends what is due.
    if (localTrackSid_.isEmpty() || !signal_) return;
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(localTrackSid_.toStdString());
    request.mutable_mute()->set_muted(muted);
    signal_->send(request);
}

void LiveKitRoom::publishMicrophone(const CaptureOptions& options, Done done) {
    if (const auto error = media_->startCapture(options)) {
        later([done, error] { done(error); });
        return;
    }
    publishDone_ = std::move(done);
    localTrackCid_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Records the muted flag this add_track carries, for the later comparison in onTrackPublished.
    addedMuted_ = micMuted_;
    livekit::SignalRequest request;
    auto* add = request.mutable_add_track();
    add->set_cid(localTrackCid_.toStdString());
    add->set_name("microphone");
    add->set_type(livekit::AUDIO);
    add->set_source(livekit::MICROPHONE);
    add->set_muted(addedMuted_);
    add->set_disable_red(true);  // we offer plain Opus only
    signal_->send(request);
    // If the server sends no track_published and no answer within phaseTimeout, the publication
    // fails. completePublish cancels this timer on any outcome.
    publishTimer_ = scheduler_->singleShot(options_.phaseTimeout, &timers_, [this] {
        completePublish(QStringLiteral("the server did not take the microphone track in time"));
    });
}

void LiveKitRoom::onTrackPublished(const livekit::TrackPublishedResponse& published) {
    // Ignores replies to other cids, replies that arrive when nothing is pending, and replies
    // after media is gone.
    if (!publishDone_ || fromStd(published.cid()) != localTrackCid_ || !media_) return;
    localTrackSid_ = fromStd(published.track().sid());
    // Muted or unmuted while the server was still taking the track.
    if (micMuted_ != addedMuted_) sendMute(micMuted_);
    maybeOfferPublisher();
}

void LiveKitRoom::maybeOfferPublisher() {
    // Every condition must hold: a pending publish, a named track, no offer sent yet, and ready
    // capture.
    if (!publishDone_ || localTrackSid_.isEmpty() || offerSent_ || !media_ || !media_->captureReady()) return;
    offerSent_ = true;
    media_->publisher()->createOffer([this](const QString& sdp, const std::optional<QString>& error) {
        if (error) return completePublish(QStringLiteral("no offer for the microphone: ") + *error);
        // Stores the publisher's mids in m-line order from the offer it sent.
        publisherMids_ = midsOf(sdp);
        livekit::SignalRequest request;
        request.mutable_offer()->set_type("offer");
        request.mutable_offer()->set_sdp(sdp.toStdString());
        // The signal client may be gone by the time the offer callback runs.
        if (signal_) signal_->send(request);
    });
}

void LiveKitRoom::completePublish(const std::optional<QString>& error) {
    // The timer is cancelled before anything else, so a late time-out cannot complete a second
    // time.
    scheduler_->cancel(publishTimer_);
    Done done = std::exchange(publishDone_, {});
    if (!error) {
        // This early return also drops the exchanged done without calling it.
        if (publishing_) return;  // a later answer (renegotiation) of a track already out
        publishing_ = true;
        if (events_) events_->localTrackPublished(TrackKind::audio, micMuted_, true);
    }
    // On error, publishing_ keeps its value and done alone carries the message.
    if (done) later([done, error] { done(error); });
}

std::optional<bool> LiveKitRoom::localAudioMuted() const {
    if (!publishing_) return std::nullopt;
    return micMuted_;
}

// ---- playback --------------------------------------------------------------

void LiveKitRoom::setOutputDevice(const std::optional<QString>& deviceId) {
    // Stored even without media.
    outputDevice_ = deviceId;
    if (media_) media_->setOutputDevice(deviceId);
}

void LiveKitRoom::setParticipantVolume(const QString& identity, double level) {
    // Applies the level to the mids already heard from this identity. onRemoteTrack reads volumes_
    // for mids heard later.
    volumes_.insert(identity, level);
    if (!media_) return;
    for (auto it = heardMids_.cbegin(); it != heardMids_.cend(); ++it) {
        if (it.value() == identity) media_->setTrackVolume(it.key(), level);
    }
}

std::optional<double> LiveKitRoom::remoteLevel(const QString& identity) const {
    if (!media_) return std::nullopt;
    std::optional<double> loudest;
    for (auto it = heardMids_.cbegin(); it != heardMids_.cend(); ++it) {
        if (it.value() != identity) continue;
        const auto level = media_->remoteLevel(it.key());
        if (level && (!loudest || *level > *loudest)) loudest = level;
    }
    return loudest;
}

void LiveKitRoom::onRemoteTrack(const QString& mid) {
    // An unknown mid gives an empty SdpTrack, so its identity is empty and the track is ignored.
    const SdpTrack track = subscriberTracks_.value(mid);
    const QString identity = identityOfSid(track.participantSid);
    if (identity.isEmpty() || !media_) return;
    heardMids_.insert(mid, identity);
    media_->setTrackVolume(mid, volumes_.value(identity, 1.0));
    // The muted flag comes from the latest participant info. It is false when the track is not
    // listed.
    const bool muted = participants_.value(identity).audioTracks.value(track.trackSid, false);
    if (events_) events_->trackSubscribed(identity, TrackKind::audio, track.trackSid, muted);
}

void LiveKitRoom::checkWatchdog() {
    if (!media_) return;
    // Audio is expected while someone we hear has an unmuted track (Opus keeps
    // sending small packets through silence).
    bool expected = false;
    // Stops at the first heard mid whose track is listed for its participant and is unmuted.
    for (auto it = heardMids_.cbegin(); it != heardMids_.cend() && !expected; ++it) {
        const SdpTrack track = subscriberTracks_.value(it.key());
        const auto tracks = participants_.value(it.value()).audioTracks;
        expected = tracks.contains(track.trackSid) && !tracks.value(track.trackSid);
    }
    const quint64 packets = media_->receivedPackets();
    // Example: with audio expected, three checks in a row with the same packet count drop the
    // connection. Any change in the count, or a check with nothing expected, resets the counter.
    if (expected && packets == lastPackets_) {
        if (++silentChecks_ >= kWatchdogChecks) {
            silentChecks_ = 0;
            dropConnection(QStringLiteral("no audio received for %1 s")
                               .arg(kWatchdogChecks * kWatchdogPeriod.count() / 1000));
            return;
        }
    } else {
        silentChecks_ = 0;
    }
    // Updated on every check, including those where no audio is expected, so the next check
    // compares with the latest count.
    lastPackets_ = packets;
}

// ---- participants ----------------------------------------------------------

QStringList LiveKitRoom::remoteParticipants() const { return participants_.keys(); }

QString LiveKitRoom::identityOfSid(const QString& sid) const {
    if (sid.isEmpty()) return {};
    // The local sid maps to the local identity, so active-speaker lists can include the local
    // user.
    if (sid == localSid_) return localIdentity_;
    for (const Participant& p : participants_) {
        if (p.sid == sid) return p.identity;
    }
    return {};
}

void LiveKitRoom::onParticipants(const google::protobuf::RepeatedPtrField<livekit::ParticipantInfo>& infos,
                                 bool initial) {
    for (const livekit::ParticipantInfo& info : infos) {
        const QString identity = fromStd(info.identity());
        const QString sid = fromStd(info.sid());
        // Skips entries with an empty identity and any entry that is the local participant.
        if (identity.isEmpty() || identity == localIdentity_ || sid == localSid_) continue;
        const auto existing = participants_.constFind(identity);
        const bool known = existing != participants_.cend();
        if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
            // An identity back with a new sid keeps its place.
            if (known && existing->sid == sid) {
                participants_.remove(identity);
                activeSpeakerSids_.remove(sid);
                // The initial list only fills the map and sends no events.
                if (events_ && !initial) events_->participantDisconnected(identity);
            }
            continue;
        }
        // A stale version is dropped only for the same sid. A new sid replaces the stored entry
        // whatever its version.
        if (known && existing->sid == sid && info.version() < existing->version) continue;
        Participant next;
        next.sid = sid;
        next.identity = identity;
        next.version = info.version();
        for (const livekit::TrackInfo& track : info.tracks()) {
            if (track.type() == livekit::AUDIO) next.audioTracks.insert(fromStd(track.sid()), track.muted());
        }
        // Copied before insert, because insert overwrites the value that existing points at and
        // the diff below needs the old tracks.
        const Participant previous = known ? *existing : Participant{};
        participants_.insert(identity, next);
        if (initial || !events_) continue;
        if (!known) events_->participantConnected(identity);
        // A new track sid produces trackPublished and a changed flag produces trackMuted or
        // trackUnmuted. Tracks that disappeared produce no event.
        for (auto t = next.audioTracks.cbegin(); t != next.audioTracks.cend(); ++t) {
            if (!previous.audioTracks.contains(t.key())) {
                events_->trackPublished(identity, TrackKind::audio);
            } else if (previous.audioTracks.value(t.key()) != t.value()) {
                if (t.value()) {
                    events_->trackMuted(identity, TrackKind::audio);
                } else {
                    events_->trackUnmuted(identity);
                }
            }
        }
    }
}

void LiveKitRoom::onSpeakers(const livekit::SpeakersChanged& speakers) {
    for (const livekit::SpeakerInfo& speaker : speakers.speakers()) {
        const QString sid = fromStd(speaker.sid());
        if (speaker.active()) {
            activeSpeakerSids_.insert(sid);
        } else {
            activeSpeakerSids_.remove(sid);
        }
    }
    QStringList identities;
    // Sids with no known identity stay in the set but are left out of the list until their
    // participant is known.
    for (const QString& sid : std::as_const(activeSpeakerSids_)) {
        const QString identity = identityOfSid(sid);
        if (!identity.isEmpty()) identities << identity;
    }
    if (events_) events_->activeSpeakersChanged(identities);
}

void LiveKitRoom::onQuality(const livekit::ConnectionQualityUpdate& update) {
    for (const auto& info : update.updates()) {
        const QString identity = identityOfSid(fromStd(info.participant_sid()));
        if (!identity.isEmpty() && events_) events_->connectionQualityChanged(identity, qualityOf(info.quality()));
    }
}

// ---- SDP -------------------------------------------------------------------

QStringList LiveKitRoom::midsOf(const QString& sdp) {
    // Example: "m=audio ...", "a=mid:0", "m=video ..." gives ["0", ""].
    QStringList mids;
    bool inMedia = false;
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            inMedia = true;
            mids << QString();
        } else if (inMedia && line.startsWith(QLatin1String("a=mid:"))) {
            // A later a=mid in the same section overwrites an earlier one.
            mids.last() = line.mid(6);
        }
    }
    return mids;
}

QHash<QString, LiveKitRoom::SdpTrack> LiveKitRoom::audioTracksOf(const QString& sdp) {
    QHash<QString, SdpTrack> tracks;
    bool audio = false;
    QString mid;
    SdpTrack current;
    auto flush = [&] {
        // Sections that are not audio, or that lack a mid or a participant sid, are dropped.
        if (audio && !mid.isEmpty() && !current.participantSid.isEmpty()) tracks.insert(mid, current);
    };
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            flush();
            audio = line.startsWith(QLatin1String("m=audio"));
            mid.clear();
            current = {};
            continue;
        }
        if (line.startsWith(QLatin1String("a=mid:"))) mid = line.mid(6);
        QString msid;
        if (line.startsWith(QLatin1String("a=msid:"))) {
            msid = line.mid(7);
        } else if (line.startsWith(QLatin1String("a=ssrc:")) && line.contains(QLatin1String(" msid:"))) {
            // For the ssrc form, the text after " msid:" is used: "a=ssrc:5 msid:P1|TR9 TR9" gives
            // "P1|TR9 TR9".
            msid = line.section(QLatin1String(" msid:"), 1);
        }
        // Only the first msid of a section counts.
        if (msid.isEmpty() || !current.participantSid.isEmpty()) continue;
        const QString stream = msid.section(QLatin1Char(' '), 0, 0);
        const QString trackId = msid.section(QLatin1Char(' '), 1, 1);
        current.participantSid = stream.section(QLatin1Char('|'), 0, 0);
        // Example: "P1|TR9 TR9" gives participant "P1" and track "TR9". "P1|TR9 x" also gives
        // "TR9", taken from the stream id.
        current.trackSid = trackId.startsWith(QLatin1String("TR")) ? trackId : stream.section(QLatin1Char('|'), 1, 1);
    }
    flush();
    return tracks;
}

}  // namespace kaleidra::voice
