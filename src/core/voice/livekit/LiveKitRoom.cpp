/*
 * Runs a single-use connection to a LiveKit room. A SignalClient carries the protobuf signalling,
 * and a VoiceMedia pipeline owns the publisher and subscriber WebRtcPeers. The phase moves from
 * idle to joining, connecting, connected and closed. connect() opens the signal and starts the
 * media together; the join response supplies ICE servers and ping timing. The connect completes
 * when the subscriber peer connects, or at once when the server does not make the subscriber
 * primary. Failures end in completeConnect() before the room is connected and in dropConnection()
 * after; both tear down the signal, media, timers and offer queue.
 */
#include "LiveKitRoom.h"

#include "core/common/Logger.h"

#include <QHostAddress>
#include <QUuid>

namespace kaleidra::voice {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }
std::string toStd(const QString& text) { return text.toStdString(); }

bool isLoopbackHost(const QString& url) {
    const QString host = QUrl(url).host();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

LiveKitRoom::LiveKitRoom(Scheduler* scheduler, MediaOptions media, QObject* parent)
    : QObject(parent), scheduler_(scheduler), mediaOptions_(std::move(media)) {}

LiveKitRoom::~LiveKitRoom() {
    // Cleared first so that no listener call can come out of a room that is being destroyed.
    events_ = nullptr;
    teardown();
}

void LiveKitRoom::later(std::function<void()> work) {
    // Queued on this object, so the work runs after the current call returns and is not run at all
    // if the room is destroyed first.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void LiveKitRoom::connect(const QString& url, const QString& token, const VoiceConnectOptions& options, Done done) {
    // A room connects at most once: after any earlier connect, even a failed one, the phase is no
    // longer idle.
    if (phase_ != Phase::idle) {
        later([done] { done(QStringLiteral("this room was already used")); });
        return;
    }
    options_ = options;
    connectDone_ = std::move(done);
    phase_ = Phase::joining;
    signal_ = std::make_unique<SignalClient>(scheduler_);
    signal_->setHandlers([this](const livekit::SignalResponse& m) { onSignal(m); },
                         [this](const QString& reason) { onSignalClosed(reason); });
    // Set before startMedia(), which passes it to the peers as loopbackCandidates.
    loopback_ = isLoopbackHost(url);
    signal_->open(SignalClient::rtcUrl(url, token, options.protocolVersion, options.autoSubscribe));
    // The pipeline is built while the server answers; the join adds its ICE servers.
    if (const auto error = startMedia()) {
        completeConnect(*error);
        return;
    }
    // This first timer covers only the wait for the join; onJoin() cancels it. The message shows
    // whole seconds by integer division, so 10000 ms prints 10 and 1500 ms prints 1.
    phaseTimer_ = scheduler_->singleShot(options.phaseTimeout, &timers_, [this] {
        completeConnect(QStringLiteral("the server did not let us join within %1 s")
                            .arg(options_.phaseTimeout.count() / 1000));
    });
}

std::optional<QString> LiveKitRoom::startMedia() {
    PeerOptions peers;
    peers.relayOnly = options_.relayOnly;
    peers.loopbackCandidates = loopback_;
    // The peers first get only the relay and loopback settings; onJoin() reconfigures ICE once the
    // server's ICE servers are known.
    media_ = std::make_unique<VoiceMedia>(scheduler_, mediaOptions_, peers, outputDevice_);
    QObject::connect(media_->publisher(), &WebRtcPeer::localCandidate, this,
                     [this](int mline, const QString& c) { sendCandidate(false, mline, c); });
    QObject::connect(media_->subscriber(), &WebRtcPeer::localCandidate, this,
                     [this](int mline, const QString& c) { sendCandidate(true, mline, c); });
    QObject::connect(media_->publisher(), &WebRtcPeer::connectionStateChanged, this,
                     [this](const QString& s) { onPeerState(false, s); });
    QObject::connect(media_->subscriber(), &WebRtcPeer::connectionStateChanged, this,
                     [this](const QString& s) { onPeerState(true, s); });
    QObject::connect(media_.get(), &VoiceMedia::remoteTrackAdded, this, &LiveKitRoom::onRemoteTrack);
    QObject::connect(media_.get(), &VoiceMedia::captureFormatKnown, this, &LiveKitRoom::maybeOfferPublisher);
    // The same failure either ends a live connection or fails the pending connect, depending on
    // whether the connected phase was reached.
    QObject::connect(media_.get(), &VoiceMedia::failed, this, [this](const QString& error) {
        if (phase_ == Phase::connected) {
            dropConnection(QStringLiteral("media failure: ") + error);
        } else {
            completeConnect(QStringLiteral("media failure: ") + error);
        }
    });
    return media_->start();
}

void LiveKitRoom::onSignalClosed(const QString& reason) {
    // A close while joining or connecting fails the connect; in any other phase dropConnection()
    // runs, and it ignores every phase but connected.
    if (phase_ == Phase::joining || phase_ == Phase::connecting) {
        completeConnect(reason);
    } else {
        dropConnection(reason);
    }
}

void LiveKitRoom::onSignal(const livekit::SignalResponse& message) {
    using R = livekit::SignalResponse;
    switch (message.message_case()) {
    case R::kJoin:
        // A join is acted on only while joining, so a second join message is ignored.
        if (phase_ == Phase::joining) onJoin(message.join());
        break;
    case R::kOffer: handleOffer(message.offer()); break;
    case R::kAnswer:
        if (media_) {
            // The answer belongs to the publisher's offer, so its result finishes the pending
            // publish.
            media_->publisher()->setRemoteDescription(
                QStringLiteral("answer"), fromStd(message.answer().sdp()),
                [this](const std::optional<QString>& error) { completePublish(error); });
        }
        break;
    case R::kTrickle: onTrickle(message.trickle()); break;
    case R::kUpdate: onParticipants(message.update().participants(), false); break;
    case R::kTrackPublished: onTrackPublished(message.track_published()); break;
    case R::kLeave: {
        const QString reason = fromStd(livekit::DisconnectReason_Name(message.leave().reason()));
        if (phase_ == Phase::connected) {
            dropConnection(reason);
        } else {
            completeConnect(QStringLiteral("the server sent us away: ") + reason);
        }
        break;
    }
    case R::kMute:
        // The server (an administrator) muted our microphone.
        if (fromStd(message.mute().sid()) == localTrackSid_ && media_) {
            micMuted_ = message.mute().muted();
            media_->setCaptureMuted(micMuted_);
            if (events_) {
                if (micMuted_) {
                    events_->trackMuted(localIdentity_, TrackKind::audio);
                } else {
                    events_->trackUnmuted(localIdentity_);
                }
            }
        }
        break;
    case R::kSpeakersChanged: onSpeakers(message.speakers_changed()); break;
    case R::kConnectionQuality: onQuality(message.connection_quality()); break;
    case R::kRefreshToken: refreshToken_ = fromStd(message.refresh_token()); break;
    case R::kTrackUnpublished:
        // Once the local track is unpublished, later mute messages no longer match an sid.
        if (fromStd(message.track_unpublished().track_sid()) == localTrackSid_) {
            publishing_ = false;
            localTrackSid_.clear();
        }
        break;
    case R::kRoomUpdate:
    case R::kPong:
    case R::kPongResp:
    case R::kReconnect:
    case R::kSubscriptionResponse: break;
    case R::MESSAGE_NOT_SET:
        // Unknown kinds are logged once per room, not once per message.
        if (!warnedUnknown_) {
            klog(QStringLiteral("[LiveKitVoice] Ignoring signal messages of a kind this client does not know"));
            warnedUnknown_ = true;
        }
        break;
    }
}

void LiveKitRoom::onJoin(const livekit::JoinResponse& join) {
    localSid_ = fromStd(join.participant().sid());
    localIdentity_ = fromStd(join.participant().identity());
    onParticipants(join.other_participants(), true);
    // Returning here leaves the phase as joining, so completeConnect() still accepts the failure.
    if (!media_) return completeConnect(QStringLiteral("media failure: no pipeline"));

    PeerOptions peers;
    for (const auto& server : join.ice_servers()) {
        IceServerConfig config;
        for (const auto& url : server.urls()) config.urls << fromStd(url);
        config.username = fromStd(server.username());
        config.credential = fromStd(server.credential());
        peers.iceServers << config;
    }
    // Relay-only is forced when the options ask for it or the server's client configuration
    // enables it.
    peers.relayOnly = options_.relayOnly || join.client_configuration().force_relay() == livekit::ENABLED;
    media_->publisher()->configureIce(peers);
    media_->subscriber()->configureIce(peers);

    using std::chrono::seconds;
    // Zero or negative values from the server fall back to 5 s between pings and a 15 s timeout.
    const int interval = join.ping_interval() > 0 ? join.ping_interval() : 5;
    const int timeout = join.ping_timeout() > 0 ? join.ping_timeout() : 15;
    signal_->startPing(seconds(interval), seconds(timeout));

    phase_ = Phase::connecting;
    scheduler_->cancel(phaseTimer_);
    // When the subscriber is not primary, the join alone completes the connect. Otherwise a new
    // phase timer waits for onPeerState() to report the subscriber connected.
    if (!join.subscriber_primary()) return completeConnect(std::nullopt);
    phaseTimer_ = scheduler_->singleShot(options_.phaseTimeout, &timers_, [this] {
        const QString limit = QString::number(options_.phaseTimeout.count() / 1000);
        completeConnect(options_.relayOnly
                            ? QStringLiteral("no relayed connection within %1 s (is a TURN server offered?)").arg(limit)
                            : QStringLiteral("no media connection within %1 s").arg(limit));
    });
    // Offers received before the join were only queued, because the media checks in
    // answerNextOffer() decide when they are answered.
    answerNextOffer();  // offers that came with the join
}

void LiveKitRoom::onPeerState(bool subscriber, const QString& state) {
    // Only the subscriber's connection completes a connect; a connected publisher changes nothing.
    // Failure of either peer ends the room.
    if (state == QLatin1String("connected") && subscriber && phase_ == Phase::connecting) {
        completeConnect(std::nullopt);
    } else if (state == QLatin1String("failed")) {
        const QString reason = subscriber ? QStringLiteral("subscriber connection failed")
                                          : QStringLiteral("publisher connection failed");
        if (phase_ == Phase::connected) {
            dropConnection(reason);
        } else if (phase_ == Phase::connecting) {
            completeConnect(reason);
        }
    }
}

void LiveKitRoom::completeConnect(const std::optional<QString>& error) {
    // Runs at most once per connect, because both branches leave the joining and connecting
    // phases.
    if (phase_ != Phase::joining && phase_ != Phase::connecting) return;
    scheduler_->cancel(phaseTimer_);
    Done done = std::exchange(connectDone_, {});
    if (error) {
        teardown();
        phase_ = Phase::closed;
    } else {
        phase_ = Phase::connected;
        watchdogTimer_ = scheduler_->periodic(kWatchdogPeriod, &timers_, [this] { checkWatchdog(); });
    }
    // `done` is taken out of `connectDone_` before teardown and is called later, so it never runs
    // inside the caller's call.
    if (done) later([done, error] { done(error); });
}

void LiveKitRoom::dropConnection(const QString& reason) {
    // Only a live connection can drop, and the listener hears disconnected at most once, because
    // the phase becomes closed.
    if (phase_ != Phase::connected) return;
    teardown();
    phase_ = Phase::closed;
    if (events_) events_->disconnected(reason);
}

void LiveKitRoom::disconnect(Done done) {
    if (signal_ && signal_->isOpen()) {
        livekit::SignalRequest leave;
        leave.mutable_leave()->set_can_reconnect(false);
        leave.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
        signal_->send(leave);
    }
    // Pending connect and publish callbacks are taken before teardown. Later they receive "the
    // room was left" in that order, followed by the disconnect's own success.
    Done pendingConnect = std::exchange(connectDone_, {});
    Done pendingPublish = std::exchange(publishDone_, {});
    teardown();
    phase_ = Phase::closed;
    later([done, pendingConnect, pendingPublish] {
        const QString closed = QStringLiteral("the room was left");
        if (pendingConnect) pendingConnect(closed);
        if (pendingPublish) pendingPublish(closed);
        if (done) done(std::nullopt);
    });
}

void LiveKitRoom::teardown() {
    scheduler_->cancel(phaseTimer_);
    scheduler_->cancel(publishTimer_);
    scheduler_->cancel(watchdogTimer_);
    // Both may be tearing down from inside their own callbacks: let them go later.
    if (signal_) {
        signal_->setHandlers({}, {});
        signal_->close();
        signal_.release()->deleteLater();
    }
    if (media_) {
        // Signals from the old pipeline and peers are cut so that they cannot reach this room
        // after it lets them go.
        media_->disconnect(this);
        media_->publisher()->disconnect(this);
        media_->subscriber()->disconnect(this);
        media_.release()->deleteLater();
    }
    // Queued offers and the answering flag are cleared so that a stale negotiation cannot continue
    // on a later pipeline.
    offers_.clear();
    answering_ = false;
    heardMids_.clear();
}

// ---- negotiation -----------------------------------------------------------

void LiveKitRoom::handleOffer(const livekit::SessionDescription& offer) {
    offers_.push_back(offer);
    answerNextOffer();
}

void LiveKitRoom::answerNextOffer() {
    // Offers are answered one at a time: `answering_` stays set from setRemoteDescription until
    // the answer is sent, and the completion then takes the next offer.
    if (answering_ || offers_.empty() || !media_) return;
    answering_ = true;
    const QString sdp = fromStd(offers_.front().sdp());
    offers_.pop_front();
    // The old mid-to-track map is kept to spot media sections that the new offer gives to a
    // different track.
    const auto previous = subscriberTracks_;
    subscriberTracks_ = audioTracksOf(sdp);
    WebRtcPeer* peer = media_->subscriber();
    peer->setRemoteDescription(QStringLiteral("offer"), sdp, [this, peer, previous](const std::optional<QString>& e) {
        if (e) return dropOrFail(QStringLiteral("the server's offer was refused: ") + *e);
        peer->createAnswer([this, previous](const QString& answer, const std::optional<QString>& error) {
            if (error) return dropOrFail(QStringLiteral("no answer to the server's offer: ") + *error);
            // Answer mids, in m-line order, let trickle candidates be matched by mid and let
            // outgoing candidates carry one.
            subscriberMids_ = midsOf(answer);
            livekit::SignalRequest request;
            request.mutable_answer()->set_type("answer");
            request.mutable_answer()->set_sdp(toStd(answer));
            signal_->send(request);
            // A reused media section may now carry someone else's track.
            for (auto it = heardMids_.cbegin(); it != heardMids_.cend(); ++it) {
                // For example, if mid "1" carried track A before and carries B in this offer,
                // onRemoteTrack("1") runs later. A mid missing from either map compares as an
                // empty sid.
                if (previous.value(it.key()).trackSid != subscriberTracks_.value(it.key()).trackSid) {
                    later([this, mid = it.key()] { onRemoteTrack(mid); });
                }
            }
            answering_ = false;
            answerNextOffer();
        });
    });
}

void LiveKitRoom::dropOrFail(const QString& reason) {
    // Clears the flag so that a failed negotiation cannot leave the queue blocked, then reports by
    // phase, as the other failure paths do.
    answering_ = false;
    if (phase_ == Phase::connected) {
        dropConnection(reason);
    } else {
        completeConnect(reason);
    }
}

void LiveKitRoom::onTrickle(const livekit::TrickleRequest& trickle) {
    if (!media_) return;
    const auto init = IceCandidateInit::fromJson(trickle.candidateinit());
    if (!init) return;
    const bool subscriber = trickle.target() == livekit::SUBSCRIBER;
    const QStringList& mids = subscriber ? subscriberMids_ : publisherMids_;
    // Without a usable m-line index the mid is looked up in the mids from the last answer or
    // offer. An unknown mid gives -1, which the max below turns into 0.
    int mline = init->sdpMLineIndex.value_or(-1);
    if (mline < 0 && init->sdpMid) mline = int(mids.indexOf(fromStd(*init->sdpMid)));
    WebRtcPeer* peer = subscriber ? media_->subscriber() : media_->publisher();
    peer->addRemoteCandidate(std::max(mline, 0), fromStd(init->candidate));
}

void LiveKitRoom::sendCandidate(bool subscriber, int mline, const QString& candidate) {
    if (!signal_) return;
    IceCandidateInit init;
    init.candidate = toStd(candidate);
    init.sdpMLineIndex = mline;
    const QStringList& mids = subscriber ? subscriberMids_ : publisherMids_;
    // The mid is sent only when the m-line index falls within the known mids; otherwise the
    // candidate carries only the index.
    if (mline >= 0 && mline < mids.size()) init.sdpMid = toStd(mids[mline]);
    livekit::SignalRequest request;
    request.mutable_trickle()->set_candidateinit(init.toJson());
    request.mutable_trickle()->set_target(subscriber ? livekit::SUBSCRIBER : livekit::PUBLISHER);
    signal_->send(request);
}

}  // namespace kaleidra::voice
