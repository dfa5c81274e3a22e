/*
 * Serves one signalling WebSocket client in a voice room. Binary protobuf requests are decoded and
 * dispatched in onRequest; a publisher peer answers the client's offers and hands each incoming
 * audio stream to a Track, and a subscriber peer carries subscribed tracks back out. The room
 * calls subscribe and unsubscribe, which add or deactivate Downtracks and ask for a renegotiation;
 * a Downtrack's fanout sink is attached only after the client answers an offer that includes it.
 * close, drop, a text message, an unreadable message and a disconnect all end in finish, which
 * mutes own tracks and emits gone once.
 */
#include "VoiceParticipant.h"

#include "SdpText.h"
#include "VoiceRoom.h"

#include "core/common/Logger.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace kaleidra::devserver {

namespace lk = livekit;
using voice::IceCandidateInit;
using voice::SignalCodec;

namespace {
// AddTrack requests beyond four tracks are ignored without a reply.
constexpr int kMaxTracks = 4;

// The prefix followed by 12 characters drawn from the 62 letters and digits, as for track sids
// starting "TR_AM".
QString randomId(const char* prefix) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id = QString::fromLatin1(prefix);
    for (int i = 0; i < 12; ++i) id += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return id;
}
std::string std8(const QString& s) { return s.toStdString(); }
}  // namespace

VoiceParticipant::VoiceParticipant(VoiceRoom& room, QWebSocket* socket, RtcGrant grant, QString sid, Scheduler& scheduler)
    : QObject(&room), room_(room), socket_(socket), grant_(std::move(grant)), sid_(std::move(sid)), scheduler_(scheduler),
      joinedAtMs_(QDateTime::currentMSecsSinceEpoch()), joinedSteady_(std::chrono::steady_clock::now()) {
    // The participant becomes the socket's parent, so the socket is deleted with it.
    socket->setParent(this);
    // Signalling messages and frames above maxSignalBytes are refused by QWebSocket before
    // onBinary sees them.
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(room_.settings().maxSignalBytes));
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(room_.settings().maxSignalBytes));
    connect(socket, &QWebSocket::binaryMessageReceived, this, &VoiceParticipant::onBinary);
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString&) {
        // Only the binary form is spoken here.
        if (socket_) socket_->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("binary protobuf only"));
        finish(lk::SIGNAL_CLOSE);
    });
    // Queued, so finish runs from the event loop after the call that triggered the disconnect;
    // finish ignores any second call.
    connect(socket, &QWebSocket::disconnected, this, [this] { finish(lk::SIGNAL_CLOSE); }, Qt::QueuedConnection);
}

VoiceParticipant::~VoiceParticipant() {
    // Cancels the ICE timer and removes this participant's sinks from fanouts still alive, so no
    // fanout keeps pushing into its subscriber pads.
    scheduler_.cancel(iceTimer_);
    for (const Downtrack& d : downtracks_) {
        if (auto fanout = d.fanout.lock(); fanout && d.sinkId) fanout->removeSink(d.sinkId);
    }
    if (socket_) {
        // Signals are detached before abort so the disconnected handler cannot reach a participant
        // being destroyed.
        socket_->disconnect(this);
        socket_->abort();
    }
}

// Sends the join response, then the optional refresh token, then builds the subscriber and
// schedules its first offer; the state is JOINED here and becomes ACTIVE only when the subscriber
// connects.
void VoiceParticipant::start(const lk::JoinResponse& join, const QString& refreshToken) {
    lk::SignalResponse response;
    *response.mutable_join() = join;
    send(response);
    state_ = lk::ParticipantInfo::JOINED;
    if (!refreshToken.isEmpty()) {
        lk::SignalResponse refresh;
        refresh.set_refresh_token(std8(refreshToken));
        send(refresh);
    }
    if (grant_.canSubscribe) {
        WebRtcPeer::Options options;
        options.jitterLatencyMs = room_.settings().jitterLatencyMs;
        options.dataChannels = true;
        // Only clients allowed to subscribe get a subscriber peer; without it subscribe and
        // negotiate do nothing and no ICE deadline is set.
        subscriber_ = std::make_unique<WebRtcPeer>(QStringLiteral("sub-") + sid_, options);
        connect(subscriber_.get(), &WebRtcPeer::localDescription, this, &VoiceParticipant::onSubscriberDescription);
        connect(subscriber_.get(), &WebRtcPeer::remoteAnswerApplied, this, &VoiceParticipant::feedAnswered);
        connect(subscriber_.get(), &WebRtcPeer::iceCandidate, this,
                [this](int mline, const QString& candidate) { sendCandidate(lk::SUBSCRIBER, mline, candidate); });
        connect(subscriber_.get(), &WebRtcPeer::connected, this, [this] {
            scheduler_.cancel(iceTimer_);
            if (state_ == lk::ParticipantInfo::JOINED) {
                state_ = lk::ParticipantInfo::ACTIVE;
                changed();
            }
        });
        connect(subscriber_.get(), &WebRtcPeer::failed, this, [this](const QString& reason) {
            klog(QStringLiteral("[VoiceServer] %1: subscriber connection failed (%2)").arg(grant_.identity, reason));
            // A failed subscriber ends the session with a leave that allows the client to
            // reconnect.
            close(lk::STATE_MISMATCH, true, true);
        });
        // A client that never gets its connection up is let go.
        iceTimer_ = scheduler_.singleShot(std::chrono::milliseconds(room_.settings().iceTimeoutMs), this, [this] {
            klog(QStringLiteral("[VoiceServer] %1: no ICE connection in time, dropped").arg(grant_.identity));
            close(lk::JOIN_FAILURE, true);
        });
        negotiate();
    }
}

void VoiceParticipant::send(const lk::SignalResponse& response) {
    // Nothing is sent once finish has run, so a leave asked for after it is not sent either.
    if (!socket_ || closing_) return;
    const std::string bytes = SignalCodec::encode(response);
    socket_->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void VoiceParticipant::close(lk::DisconnectReason reason, bool leave, bool canReconnect) {
    // Repeat calls, and calls after finish has already run, do nothing.
    if (closing_) return;
    if (leave) {
        lk::SignalResponse response;
        response.mutable_leave()->set_reason(reason);
        response.mutable_leave()->set_can_reconnect(canReconnect);
        send(response);
    }
    if (socket_) socket_->close(QWebSocketProtocol::CloseCodeNormal);
    finish(reason);
}

void VoiceParticipant::drop() {
    // Ends without a leave message or a close handshake.
    if (socket_) socket_->abort();
    finish(lk::SIGNAL_CLOSE);
}

void VoiceParticipant::finish(lk::DisconnectReason reason) {
    if (closing_) return;
    closing_ = true;
    // Muting each own fanout stops forwarding to listeners at once; the room learns of the
    // departure through gone.
    state_ = lk::ParticipantInfo::DISCONNECTED;
    scheduler_.cancel(iceTimer_);
    for (Track& t : tracks_) {
        if (t.fanout) t.fanout->setMuted(true);
    }
    emit gone(this, reason);
}

void VoiceParticipant::changed() {
    // Every visible change bumps version_, which info() reports, before the room is told.
    ++version_;
    room_.participantChanged(*this);
}

lk::TrackInfo VoiceParticipant::trackInfo(const Track& track) const {
    lk::TrackInfo info;
    info.set_sid(std8(track.sid));
    info.set_type(lk::AUDIO);
    info.set_name(std8(track.name));
    info.set_muted(track.muted);
    info.set_source(track.source);
    info.set_mime_type("audio/opus");
    info.set_mid(std8(track.mid));
    info.set_stereo(track.stereo);
    info.set_stream("camera");
    auto* codec = info.add_codecs();
    codec->set_mime_type("audio/opus");
    codec->set_mid(std8(track.mid));
    codec->set_cid(std8(track.cid));
    // audioLevelId stays 0 when the client's offer had no level extension for the track's section.
    if (track.audioLevelId == 0) info.add_audio_features(lk::TF_NO_DTX);
    return info;
}

lk::ParticipantInfo VoiceParticipant::info() const {
    lk::ParticipantInfo info;
    info.set_sid(std8(sid_));
    info.set_identity(std8(grant_.identity));
    info.set_name(std8(grant_.name));
    info.set_metadata(std8(grant_.metadata));
    info.set_state(state_);
    // Both fields come from the same instant, one in seconds and one in milliseconds.
    info.set_joined_at(joinedAtMs_ / 1000);
    info.set_joined_at_ms(joinedAtMs_);
    info.set_version(version_);
    info.set_kind(lk::ParticipantInfo::STANDARD);
    auto* permission = info.mutable_permission();
    permission->set_can_subscribe(grant_.canSubscribe);
    permission->set_can_publish(grant_.canPublish);
    permission->set_can_publish_data(grant_.canPublishData);
    bool publishing = false;
    for (const Track& t : tracks_) {
        if (!t.fanout) continue;  // announced, no media yet
        *info.add_tracks() = trackInfo(t);
        publishing = true;
    }
    // The participant is a publisher only while at least one track has media.
    info.set_is_publisher(publishing);
    return info;
}

void VoiceParticipant::onBinary(const QByteArray& bytes) {
    if (closing_) return;
    const auto request = SignalCodec::decodeRequest(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    // Undecodable bytes close the socket with a wrong-datatype code and end the session without a
    // leave.
    if (!request) {
        klog(QStringLiteral("[VoiceServer] %1: unreadable signalling message, closing").arg(grant_.identity));
        if (socket_) socket_->close(QWebSocketProtocol::CloseCodeWrongDatatype, QStringLiteral("malformed message"));
        finish(lk::SIGNAL_CLOSE);
        return;
    }
    onRequest(*request);
}

void VoiceParticipant::onRequest(const lk::SignalRequest& request) {
    switch (request.message_case()) {
    case lk::SignalRequest::kOffer: return onPublisherOffer(request.offer());
    case lk::SignalRequest::kAnswer:
        // An answer with no offer in flight is ignored; otherwise the answered offer's number is
        // queued for feedAnswered, which runs once the subscriber reports the answer applied.
        if (subscriber_ && offerInFlight_) {
            answersPending_.push_back(offersMade_);
            subscriber_->setRemoteAnswer(QString::fromStdString(request.answer().sdp()));
            offerInFlight_ = false;
            // Changes requested while the offer was out get their own offer now.
            if (offerWanted_) negotiate();
        }
        return;
    case lk::SignalRequest::kTrickle: return onTrickle(request.trickle());
    case lk::SignalRequest::kAddTrack: return onAddTrack(request.add_track());
    case lk::SignalRequest::kMute: return onMute(request.mute());
    // A client leave is echoed with a leave before the socket closes.
    case lk::SignalRequest::kLeave: return close(lk::CLIENT_INITIATED, true);
    case lk::SignalRequest::kPing:
        // While the room silences pings, no pong goes back.
        if (!room_.pingsSilenced()) {
            lk::SignalResponse pong;
            pong.set_pong(QDateTime::currentMSecsSinceEpoch());
            send(pong);
        }
        return;
    case lk::SignalRequest::kPingReq:
        if (!room_.pingsSilenced()) {
            lk::SignalResponse pong;
            pong.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
            pong.mutable_pong_resp()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
            send(pong);
        }
        return;
    default:
        // Subscriptions, track settings, sync state: every track is forwarded to everyone here.
        return;
    }
}

void VoiceParticipant::ensurePublisher() {
    // Created on the first offer or publisher candidate, then reused.
    if (publisher_) return;
    WebRtcPeer::Options options;
    options.jitterLatencyMs = room_.settings().jitterLatencyMs;
    publisher_ = std::make_unique<WebRtcPeer>(QStringLiteral("pub-") + sid_, options);
    connect(publisher_.get(), &WebRtcPeer::localDescription, this, [this](const QString& type, const QString& sdp) {
        // Only answers are relayed; the publisher peer only answers client offers.
        if (type != QLatin1String("answer")) return;
        lk::SignalResponse response;
        response.mutable_answer()->set_type("answer");
        response.mutable_answer()->set_sdp(std8(SdpText::acceptAudioLevel(sdp, publisherOffered_)));
        // Newer clients match answers to their offers by this id.
        if (!publisherOfferIds_.empty()) {
            response.mutable_answer()->set_id(publisherOfferIds_.front());
            publisherOfferIds_.pop_front();
        }
        send(response);
    });
    connect(publisher_.get(), &WebRtcPeer::iceCandidate, this,
            [this](int mline, const QString& candidate) { sendCandidate(lk::PUBLISHER, mline, candidate); });
    connect(publisher_.get(), &WebRtcPeer::incomingAudio, this, &VoiceParticipant::onIncomingAudio);
    connect(publisher_.get(), &WebRtcPeer::failed, this, [this](const QString& reason) {
        klog(QStringLiteral("[VoiceServer] %1: publisher connection failed (%2)").arg(grant_.identity, reason));
        close(lk::STATE_MISMATCH, true, true);
    });
}

void VoiceParticipant::onPublisherOffer(const lk::SessionDescription& offer) {
    // Offers from a client without publish permission are ignored and get no answer.
    if (!grant_.canPublish) return;
    ensurePublisher();
    publisherOfferIds_.push_back(offer.id());
    const QString sdp = QString::fromStdString(offer.sdp());
    const QList<SdpText::Media> sections = SdpText::media(sdp);
    // Kept so the answer can re-add the audio-level extension per mid.
    publisherOffered_ = sections;
    for (const SdpText::Media& m : sections) {
        if (m.kind != QLatin1String("audio") || m.mid.isEmpty()) continue;
        auto owner = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.mid == m.mid; });
        // A section already bound to a track that no longer sends, by direction or port 0,
        // unpublishes that track.
        if (owner != tracks_.end()) {
            if (!m.sends()) unpublish(*owner);
            continue;
        }
        if (!m.sends()) continue;
        // The pending track whose cid is the section's track id, else the first pending one.
        auto pending = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.mid.isEmpty() && t.cid == m.trackId; });
        // With pending tracks A and B and a section whose msid track id is B, B is bound; without
        // a match the first pending track is taken; with none pending the section stays unbound
        // and its media is not forwarded.
        if (pending == tracks_.end()) pending = std::find_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.mid.isEmpty(); });
        if (pending == tracks_.end()) continue;
        pending->mid = m.mid;
        pending->audioLevelId = m.audioLevelId;
    }
    // The whole offer is answered even when no section was bound.
    publisher_->answerOffer(sdp);
}

void VoiceParticipant::onAddTrack(const lk::AddTrackRequest& request) {
    if (!grant_.canPublish || request.type() != lk::AUDIO) return;
    if (static_cast<int>(tracks_.size()) >= kMaxTracks) return;
    Track track;
    track.sid = randomId("TR_AM");
    // cid and name are capped at 256 characters, while the reply echoes the request's uncapped
    // cid.
    track.cid = QString::fromStdString(request.cid()).left(256);
    track.name = QString::fromStdString(request.name()).left(256);
    track.muted = request.muted();
    track.stereo = request.stereo();
    // An unknown source is reported as microphone.
    track.source = request.source() == lk::UNKNOWN ? lk::MICROPHONE : request.source();
    tracks_.push_back(track);
    lk::SignalResponse response;
    response.mutable_track_published()->set_cid(request.cid());
    *response.mutable_track_published()->mutable_track() = trackInfo(track);
    send(response);
}

void VoiceParticipant::onMute(const lk::MuteTrackRequest& request) {
    auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.sid.toStdString() == request.sid(); });
    // Unknown sids and mutes that change nothing are ignored.
    if (it == tracks_.end() || it->muted == request.muted()) return;
    it->muted = request.muted();
    // A track without media only records the flag; onIncomingAudio applies it to the fanout when
    // media starts.
    if (it->fanout) {
        it->fanout->setMuted(it->muted);
        changed();
    }
}

void VoiceParticipant::onTrickle(const lk::TrickleRequest& trickle) {
    const auto init = IceCandidateInit::fromJson(trickle.candidateinit());
    // Unparseable or empty candidates are dropped; a missing mline index is taken as 0.
    if (!init || init->candidate.empty()) return;
    const QString candidate = QString::fromStdString(init->candidate);
    const int mline = init->sdpMLineIndex.value_or(0);
    if (trickle.target() == lk::SUBSCRIBER) {
        if (subscriber_) subscriber_->addIceCandidate(mline, candidate);
    } else if (grant_.canPublish) {
        ensurePublisher();
        publisher_->addIceCandidate(mline, candidate);
    }
}

void VoiceParticipant::sendCandidate(lk::SignalTarget target, int mline, const QString& candidate) {
    IceCandidateInit init;
    init.candidate = std8(candidate);
    init.sdpMLineIndex = mline;  // with BUNDLE, the first section's transport
    lk::SignalResponse response;
    response.mutable_trickle()->set_candidateinit(init.toJson());
    response.mutable_trickle()->set_target(target);
    send(response);
}

void VoiceParticipant::subscribe(const QString& publisherSid, const Track& track) {
    // Nothing is done without a subscriber, while closing, or for a track with no media yet.
    if (!subscriber_ || closing_ || !track.fanout) return;
    for (const Downtrack& d : downtracks_) {
        // An active downtrack for the same track makes this a no-op; an inactive one is left in
        // place and a new one is added.
        if (d.trackSid == track.sid && d.active) return;
    }
    Downtrack d;
    d.publisherSid = publisherSid;
    d.trackSid = track.sid;
    d.ssrc = track.fanout->outgoingSsrc();
    // If the subscriber refuses the stream, no downtrack is recorded and no offer is asked for.
    if (!subscriber_->addForwardedStream(d.ssrc, &d.streamIndex)) return;
    d.fanout = track.fanout;  // fed once the listener has an answered offer naming its SSRC
    downtracks_.push_back(d);
    negotiate();
}

void VoiceParticipant::unsubscribe(const QString& trackSid) {
    for (Downtrack& d : downtracks_) {
        // Matching active downtracks stay in the list but inactive, with their sink removed and
        // stream deactivated.
        if (d.trackSid != trackSid || !d.active) continue;
        d.active = false;
        if (auto fanout = d.fanout.lock(); fanout && d.sinkId) fanout->removeSink(d.sinkId);
        d.sinkId = 0;
        if (subscriber_) subscriber_->deactivateStream(d.streamIndex);
        negotiate();
    }
}

void VoiceParticipant::negotiate() {
    // Changes made in one go share one offer; a new offer waits for the answer to the last.
    offerWanted_ = true;
    // offerScheduled_ makes several calls in one event-loop turn queue a single offerIfWanted.
    if (offerScheduled_ || !subscriber_ || closing_) return;
    offerScheduled_ = true;
    QMetaObject::invokeMethod(this, &VoiceParticipant::offerIfWanted, Qt::QueuedConnection);
}

void VoiceParticipant::offerIfWanted() {
    offerScheduled_ = false;
    // While an answer is outstanding, offerWanted_ stays set and the answer handler calls
    // negotiate again.
    if (!subscriber_ || closing_ || offerInFlight_ || !offerWanted_) return;
    offerWanted_ = false;
    offerInFlight_ = true;
    ++offersMade_;
    for (Downtrack& d : downtracks_) {
        // Active downtracks not yet offered are stamped with this offer's number, which
        // feedAnswered compares with the answered one.
        if (d.active && d.offer == 0) d.offer = offersMade_;
    }
    subscriber_->createOffer();
}

void VoiceParticipant::feedAnswered(bool ok) {
    // Answers are applied in order, so the front entry is the offer number just applied.
    if (answersPending_.empty()) return;
    const int answered = answersPending_.front();
    answersPending_.pop_front();
    if (!ok) {
        klog(QStringLiteral("[VoiceServer] %1: subscriber answer refused").arg(grant_.identity));
        return;
    }
    // Packets go out only once the listener knows their SSRC, and never into a
    // connection that has not negotiated its sending side yet (it would hold them).
    for (Downtrack& d : downtracks_) {
        // Skips inactive downtracks, ones already fed, ones never offered, and ones first offered
        // after this answer: with answer 1 applied, a downtrack stamped 2 waits.
        if (!d.active || d.sinkId || d.offer == 0 || d.offer > answered || !subscriber_) continue;
        auto fanout = d.fanout.lock();
        if (!fanout) continue;
        // A direct forward pad, when the subscriber has one, gets the shared untimed buffer;
        // otherwise packets go to forwardPad timed by the subscriber pipeline's running time.
        if (GstPad* direct = subscriber_->directForwardPad()) {
            d.sinkId = fanout->addSink(direct, nullptr);
        } else {
            d.sinkId = fanout->addSink(subscriber_->forwardPad(), subscriber_->pipeline());
        }
    }
}

void VoiceParticipant::onSubscriberDescription(const QString& type, const QString& sdp) {
    if (type != QLatin1String("offer")) return;
    std::vector<std::optional<SdpText::StreamLabel>> labels;
    for (const Downtrack& d : downtracks_) {
        // Labels are indexed by stream index; indices with no active downtrack stay empty, so
        // labelAudioStreams strips their msid and ssrc lines.
        if (d.streamIndex < 0) continue;
        if (static_cast<int>(labels.size()) <= d.streamIndex) labels.resize(static_cast<size_t>(d.streamIndex) + 1);
        // Stream id is publisherSid|trackSid, track id the track sid, and the SSRC the fanout's
        // outgoing one.
        if (d.active) labels[static_cast<size_t>(d.streamIndex)] = SdpText::StreamLabel{d.publisherSid + QLatin1Char('|') + d.trackSid, d.trackSid, d.ssrc};
    }
    lk::SignalResponse response;
    response.mutable_offer()->set_type("offer");
    response.mutable_offer()->set_sdp(std8(SdpText::labelAudioStreams(sdp, labels)));
    send(response);
}

void VoiceParticipant::onIncomingAudio(const QString& mid, std::shared_ptr<RtpFanout> fanout) {
    // Prefers the track bound to this mid that has no media yet, else any bound track without
    // media; an empty mid matches only the fallback.
    auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return !mid.isEmpty() && t.mid == mid && !t.fanout; });
    if (it == tracks_.end()) it = std::find_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return !t.mid.isEmpty() && !t.fanout; });
    if (it == tracks_.end()) return;  // media nobody announced: not forwarded
    // The track's level id and mute state are applied before the fanout is attached and the room
    // is told, so others can then subscribe.
    fanout->setAudioLevelExtension(it->audioLevelId);
    fanout->setMuted(it->muted);
    it->fanout = std::move(fanout);
    changed();
    room_.trackPublished(*this, *it);
}

void VoiceParticipant::unpublish(Track& track) {
    const QString sid = track.sid;
    // The room hears of the unpublish only for tracks that had media, the ones trackPublished
    // announced.
    const bool hadMedia = track.fanout != nullptr;
    // Muted first so no further packets go out through the fanout, whoever still holds it.
    if (track.fanout) track.fanout->setMuted(true);
    // The reference passed in is not used after this erase; sid was copied above for that reason.
    tracks_.erase(std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.sid == sid; }));
    lk::SignalResponse response;
    response.mutable_track_unpublished()->set_track_sid(std8(sid));
    send(response);
    if (hadMedia) {
        changed();
        room_.trackUnpublished(*this, sid);
    }
}

// Sums the packet copies sent by every own track that has media.
std::uint64_t VoiceParticipant::forwardedPackets() const {
    std::uint64_t total = 0;
    for (const Track& t : tracks_) {
        if (t.fanout) total += t.fanout->packetsOut();
    }
    return total;
}

}  // namespace kaleidra::devserver
