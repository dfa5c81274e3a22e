/*
 * Drives one test client against the voice server over a binary WebSocket: open() builds the /rtc
 * URL with the percent-encoded token, and onBinary decodes each signal response and acts on it. A
 * join response creates the subscriber peer and, when publishing, asks for a microphone track; the
 * server's TrackPublished reply then starts the publisher peer, which offers a generated Opus
 * tone. Server offers are answered by the subscriber, answers go to the publisher, and trickled
 * candidates are routed by target in both directions. Every audio stream the subscriber receives
 * is kept, so packet counts and the earliest packet time can be gathered across all of them.
 */
#include "VoiceProbeClient.h"

#include <QUrl>

namespace kaleidra::devserver {

namespace lk = livekit;
using voice::IceCandidateInit;
using voice::SignalCodec;

VoiceProbeClient::VoiceProbeClient(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // Forwarding the socket's disconnected signal as closed lets listeners learn of any end of the
    // signalling connection through a single signal.
    connect(&socket_, &QWebSocket::binaryMessageReceived, this, &VoiceProbeClient::onBinary);
    connect(&socket_, &QWebSocket::disconnected, this, &VoiceProbeClient::closed);
}

VoiceProbeClient::~VoiceProbeClient() {
    // Disconnecting first means nothing the abort below emits reaches this object's slots or its
    // closed signal while it is being destroyed.
    socket_.disconnect(this);
    socket_.abort();
}

void VoiceProbeClient::open() {
    // openedAt_ is the starting point against which a caller can measure the time to
    // firstPacketAt.
    openedAt_ = std::chrono::steady_clock::now();
    // The token is percent-encoded so characters such as '+', '&' or '=' in it cannot break the
    // query string; the fixed parameters ask for protocol 12 and auto-subscription.
    QUrl url(options_.url + QStringLiteral("/rtc?protocol=12&auto_subscribe=1&sdk=cpp&version=0.1.0&access_token=") +
             QString::fromLatin1(QUrl::toPercentEncoding(options_.token)));
    socket_.open(url);
}

void VoiceProbeClient::leave() {
    lk::SignalRequest request;
    // The Leave goes out before close() so the server sees a client-initiated end rather than a
    // bare socket close.
    request.mutable_leave()->set_reason(lk::CLIENT_INITIATED);
    send(request);
    socket_.close();
}

// Unlike leave(), no Leave request is sent, so the server only sees the socket vanish.
void VoiceProbeClient::abort() { socket_.abort(); }

void VoiceProbeClient::send(const lk::SignalRequest& request) {
    // Each request travels as one binary WebSocket frame holding the SignalCodec encoding.
    const std::string bytes = SignalCodec::encode(request);
    socket_.sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::uint64_t VoiceProbeClient::receivedPackets() const {
    // Sums over every received stream and is 0 before any audio arrives; for example, two streams
    // with 120 and 95 packets give 215.
    std::uint64_t total = 0;
    for (const auto& f : incoming_) total += f->packetsIn();
    return total;
}

std::optional<std::chrono::steady_clock::time_point> VoiceProbeClient::firstPacketAt() const {
    std::optional<std::chrono::steady_clock::time_point> first;
    // Streams that have not seen a packet yet are skipped; the result stays empty until at least
    // one stream has.
    for (const auto& f : incoming_) {
        const auto at = f->firstPacketAt();
        if (at && (!first || *at < *first)) first = at;
    }
    return first;
}

void VoiceProbeClient::onBinary(const QByteArray& bytes) {
    const auto message = SignalCodec::decodeResponse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    // Frames that fail to decode are dropped without emitting response.
    if (!message) return;
    switch (message->message_case()) {
    case lk::SignalResponse::kJoin:
        joined_ = true;
        join_ = message->join();
        ensureSubscriber();  // ready before the first offer, as a real client is
        // Only the track is requested here; the publisher peer waits for the server's
        // TrackPublished reply.
        if (options_.publish) {
            lk::SignalRequest request;
            auto* add = request.mutable_add_track();
            add->set_cid("probe-microphone");
            add->set_name("microphone");
            add->set_type(lk::AUDIO);
            add->set_source(lk::MICROPHONE);
            send(request);
        }
        break;
    // A repeated TrackPublished has no effect, because startPublishing returns once a publisher
    // exists.
    case lk::SignalResponse::kTrackPublished: startPublishing(); break;
    case lk::SignalResponse::kOffer:
        // Calling ensureSubscriber again covers an offer that arrives before any join response
        // created the peer.
        ensureSubscriber();
        subscriber_->answerOffer(QString::fromStdString(message->offer().sdp()));
        break;
    case lk::SignalResponse::kAnswer:
        // An answer that arrives before publishing began has no peer to apply to and is dropped.
        if (publisher_) publisher_->setRemoteAnswer(QString::fromStdString(message->answer().sdp()));
        break;
    case lk::SignalResponse::kTrickle: onTrickle(message->trickle()); break;
    default: break;
    }
    // Emitted after the handling above, so a listener already sees joined_, join_ and the peers
    // updated.
    emit response(*message);
}

void VoiceProbeClient::ensureSubscriber() {
    if (subscriber_) return;
    // The subscriber peer's local description goes back as an Answer, its candidates trickle with
    // the SUBSCRIBER target, and each incoming audio stream is kept in incoming_.
    subscriber_ = std::make_unique<WebRtcPeer>(QStringLiteral("probe-sub"), WebRtcPeer::Options{0, false});
    connect(subscriber_.get(), &WebRtcPeer::localDescription, this, [this](const QString& type, const QString& sdp) {
        lk::SignalRequest request;
        request.mutable_answer()->set_type(type.toStdString());
        request.mutable_answer()->set_sdp(sdp.toStdString());
        send(request);
    });
    connect(subscriber_.get(), &WebRtcPeer::iceCandidate, this, [this](int mline, const QString& c) { sendCandidate(lk::SUBSCRIBER, mline, c); });
    connect(subscriber_.get(), &WebRtcPeer::connected, this, [this] { subscriberConnected_ = true; });
    connect(subscriber_.get(), &WebRtcPeer::incomingAudio, this, [this](const QString&, std::shared_ptr<RtpFanout> fanout) {
        incoming_.push_back(std::move(fanout));
        // firstAudio fires only for the first stream ever received, not once per stream.
        if (incoming_.size() == 1) emit firstAudio();
    });
}

void VoiceProbeClient::startPublishing() {
    if (publisher_) return;
    // The publisher peer's local description goes out as an Offer, and its candidates trickle with
    // the PUBLISHER target.
    publisher_ = std::make_unique<WebRtcPeer>(QStringLiteral("probe-pub"), WebRtcPeer::Options{0, false});
    connect(publisher_.get(), &WebRtcPeer::localDescription, this, [this](const QString& type, const QString& sdp) {
        lk::SignalRequest request;
        request.mutable_offer()->set_type(type.toStdString());
        request.mutable_offer()->set_sdp(sdp.toStdString());
        send(request);
    });
    connect(publisher_.get(), &WebRtcPeer::iceCandidate, this, [this](int mline, const QString& c) { sendCandidate(lk::PUBLISHER, mline, c); });
    // A GStreamer pipeline: a live sine tone at toneHz and toneVolume, mono at 48 kHz, with the
    // level element attaching audio-level metadata, Opus-encoded in 20 ms frames and packetized as
    // payload type 111; the defaults give 440 Hz at volume 0.3.
    const QString launch = QStringLiteral(
        "audiotestsrc is-live=true wave=sine freq=%1 volume=%2 ! audio/x-raw,rate=48000,channels=1 ! "
        "level audio-level-meta=true post-messages=false ! audioconvert ! opusenc frame-size=20 ! rtpopuspay name=pay pt=111 ! "
        "capsfilter caps=\"application/x-rtp,media=(string)audio,encoding-name=(string)OPUS,payload=(int)111,clock-rate=(int)48000\"")
        .arg(options_.toneHz).arg(options_.toneVolume);
    publisher_->addLocalStream(launch, 0);
    // The offer is created after the stream is added, so it carries the audio section.
    publisher_->createOffer();
}

void VoiceProbeClient::onTrickle(const lk::TrickleRequest& trickle) {
    // Candidates that fail to parse are ignored, a missing m-line index falls back to 0, and a
    // candidate for a peer not created yet is dropped.
    const auto init = IceCandidateInit::fromJson(trickle.candidateinit());
    if (!init) return;
    WebRtcPeer* peer = trickle.target() == lk::SUBSCRIBER ? subscriber_.get() : publisher_.get();
    if (peer) peer->addIceCandidate(init->sdpMLineIndex.value_or(0), QString::fromStdString(init->candidate));
}

void VoiceProbeClient::sendCandidate(lk::SignalTarget target, int mline, const QString& candidate) {
    IceCandidateInit init;
    init.candidate = candidate.toStdString();
    init.sdpMLineIndex = mline;
    lk::SignalRequest request;
    request.mutable_trickle()->set_candidateinit(init.toJson());
    // The target tells the server which of its two connections the candidate belongs to.
    request.mutable_trickle()->set_target(target);
    send(request);
}

}  // namespace kaleidra::devserver
