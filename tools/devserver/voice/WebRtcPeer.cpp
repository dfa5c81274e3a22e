/*
 * Wraps one GStreamer webrtcbin, in its own pipeline, as a Qt object: it negotiates SDP as offerer
 * or answerer, trickles ICE candidates, hands received Opus audio to an RtpFanout, and sends
 * forwarded or locally generated audio through send-only transceivers. GStreamer calls back on its
 * own threads; each callback holds a shared_ptr to a WebRtcPeerGuard and turns its result into a
 * queued call on the peer, so localDescription, iceCandidate, incomingAudio, connected and failed
 * are emitted in Qt's event loop. The destructor clears the guard before stopping the pipeline, so
 * callbacks that fire late drop their work.
 */
#include "WebRtcPeer.h"

#include "PassThroughJitterBuffer.h"
#include "RtpFanout.h"

#include "core/common/Logger.h"

#include <QRandomGenerator>

// GLib names a struct member "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <mutex>
#include <string>

namespace kaleidra::devserver {

// Shared by the peer and every callback GStreamer holds: the peer is cleared (under
// the lock) before the pipeline goes, so a late callback finds nobody to tell.
struct WebRtcPeerGuard {
    // Held while a callback reads peer or acts on webrtc or pipeline, so the destructor cannot
    // clear them halfway through.
    std::mutex mutex;
    // Set in the constructor and cleared first thing in the destructor; every callback checks it
    // before posting or touching GStreamer.
    WebRtcPeer* peer = nullptr;
    // webrtc and pipeline carry their own references, taken in the constructor and released only
    // after the destructor has stopped the pipeline.
    GstElement* webrtc = nullptr;
    GstElement* pipeline = nullptr;
};

namespace {

// Header extension added to the payloader in addLocalStream when a positive id is given.
constexpr const char* kAudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
using GuardRef = std::shared_ptr<WebRtcPeerGuard>;

// Each GStreamer user-data pointer is a heap copy of the shared_ptr, deleted by freeRef (closure
// notify) or freeRefNotify (destroy notify); the guard thus outlives the peer for as long as any
// registration still holds a copy.
gpointer newRef(const GuardRef& guard) { return new GuardRef(guard); }
void freeRef(gpointer data, GClosure* = nullptr) { delete static_cast<GuardRef*>(data); }
void freeRefNotify(gpointer data) { delete static_cast<GuardRef*>(data); }
WebRtcPeerGuard& guardOf(gpointer data) { return **static_cast<GuardRef*>(data); }

// The text is newly allocated by GStreamer, so it is copied into a QString and then freed.
QString sdpText(const GstWebRTCSessionDescription* description) {
    gchar* text = gst_sdp_message_as_text(description->sdp);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

GstWebRTCSessionDescription* parseDescription(const QString& sdp, GstWebRTCSDPType type) {
    GstSDPMessage* message = nullptr;
    // Returns null on a parse error, which callers report as an unreadable offer or answer.
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) return nullptr;
    // A message with neither a version line nor any media section is treated as not parsed at all.
    if (gst_sdp_message_medias_len(message) == 0 && gst_sdp_message_get_version(message) == nullptr) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    // The message's ownership passes to the description, which the caller frees.
    return gst_webrtc_session_description_new(type, message);
}

}  // namespace

// Static C entry points handed to GStreamer; data is always a GuardRef*, and any work for the peer
// goes through post or an equivalent queued call made under the lock.
struct WebRtcPeerCallbacks {
    // The lock keeps the destructor from clearing peer while the call is queued; the queued
    // functor has peer as its context object, so Qt drops it if the peer is deleted before it
    // runs.
    static void post(gpointer data, std::function<void(WebRtcPeer&)> action) {
        WebRtcPeerGuard& guard = guardOf(data);
        std::lock_guard lock(guard.mutex);
        if (!guard.peer) return;
        WebRtcPeer* peer = guard.peer;
        QMetaObject::invokeMethod(peer, [peer, action = std::move(action)] { action(*peer); }, Qt::QueuedConnection);
    }

    static void descriptionCreated(GstPromise* promise, gpointer data, const char* field) {
        // In a change callback the promise has already changed, so the wait returns at once; the
        // reply stays owned by the promise.
        const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        GstWebRTCSessionDescription* description = nullptr;
        // field is "offer" or "answer", the name under which webrtcbin puts the description in its
        // reply.
        if (reply) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        if (!description) {
            // No reply or no description reports failed with "no offer" or "no answer".
            post(data, [field = QString::fromLatin1(field)](WebRtcPeer& peer) { emit peer.failed(QStringLiteral("no %1").arg(field)); });
            return;
        }
        const QString text = sdpText(description);
        WebRtcPeerGuard& guard = guardOf(data);
        {
            std::lock_guard lock(guard.mutex);
            if (guard.peer && guard.webrtc) {
                // Queued first: the other side's reply (and whatever we do with it) must
                // find this description in force.
                g_signal_emit_by_name(guard.webrtc, "set-local-description", description, nullptr);
                WebRtcPeer* peer = guard.peer;
                const QString type = QString::fromLatin1(field);
                // The type sent is the field name, and the text was copied before the description
                // is freed below.
                QMetaObject::invokeMethod(peer, [peer, type, text] { emit peer->localDescription(type, text); }, Qt::QueuedConnection);
            }
        }
        gst_webrtc_session_description_free(description);
    }
    static void offerCreated(GstPromise* promise, gpointer data) { descriptionCreated(promise, data, "offer"); }
    static void answerCreated(GstPromise* promise, gpointer data) { descriptionCreated(promise, data, "answer"); }

    // Second step of answering: when the remote offer applied cleanly, asks webrtcbin for the
    // answer, which arrives in answerCreated.
    static void remoteOfferSet(GstPromise* promise, gpointer data) {
        const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        // Only an explicit "error" field counts as refusal; with no reply at all the answer is
        // still created.
        const bool failed = reply && gst_structure_has_field(reply, "error");
        if (failed) {
            post(data, [](WebRtcPeer& peer) { emit peer.failed(QStringLiteral("offer refused")); });
            return;
        }
        WebRtcPeerGuard& guard = guardOf(data);
        std::lock_guard lock(guard.mutex);
        if (!guard.peer || !guard.webrtc) return;
        // The new promise needs its own GuardRef copy, because this callback's copy is freed
        // together with the promise that is finishing now.
        GstPromise* next = gst_promise_new_with_change_func(&WebRtcPeerCallbacks::answerCreated, newRef(*static_cast<GuardRef*>(data)), freeRefNotify);
        g_signal_emit_by_name(guard.webrtc, "create-answer", nullptr, next);
        gst_promise_unref(next);
    }

    static void remoteAnswerSet(GstPromise* promise, gpointer data) {
        const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        // Same rule as for offers: a missing reply counts as success, only an "error" field
        // reports false.
        const bool ok = !reply || !gst_structure_has_field(reply, "error");
        post(data, [ok](WebRtcPeer& peer) { emit peer.remoteAnswerApplied(ok); });
    }

    // candidate belongs to GStreamer, so it is copied to a QString before the queued emit; mline
    // is the index of the media section it belongs to.
    static void iceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        const QString text = QString::fromUtf8(candidate);
        post(data, [mline, text](WebRtcPeer& peer) { emit peer.iceCandidate(static_cast<int>(mline), text); });
    }

    // The state is read on the notifying thread and passed as an int; onConnectionState filters
    // repeats on the peer's thread.
    static void connectionState(GObject* webrtc, GParamSpec*, gpointer data) {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        post(data, [state](WebRtcPeer& peer) { peer.onConnectionState(static_cast<int>(state)); });
    }

    // Runs on the streaming thread for every received packet of one pad: each buffer, or every
    // buffer of a list, goes to that pad's fanout. data is a heap shared_ptr freed by freeFanout
    // when the probe goes, so the fanout lives as long as the probe even if the room lets go of
    // it.
    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto& fanout = **static_cast<std::shared_ptr<RtpFanout>*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            fanout.push(GST_PAD_PROBE_INFO_BUFFER(info));
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
            for (guint i = 0; i < gst_buffer_list_length(list); ++i) fanout.push(gst_buffer_list_get(list, i));
        }
        // Handed on: the sink behind would only throw it away.
        return GST_PAD_PROBE_DROP;
    }
    static void freeFanout(gpointer data) { delete static_cast<std::shared_ptr<RtpFanout>*>(data); }

    // Each new source pad is one received stream: it is given a fakesink so it is linked, a probe
    // feeding a new RtpFanout, and the fanout is announced through incomingAudio with the
    // transceiver's mid.
    static void padAdded(GstElement*, GstPad* pad, gpointer data) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        WebRtcPeerGuard& guard = guardOf(data);
        std::lock_guard lock(guard.mutex);
        if (!guard.peer || !guard.pipeline) return;
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // sync and async off so the sink never waits on the clock or holds up state changes; it
        // receives nothing anyway, since the probe drops every packet.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(guard.pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);

        // The constructor argument is a random 32-bit value with its low bit set, so it is odd and
        // never zero.
        auto fanout = std::make_shared<RtpFanout>(QRandomGenerator::global()->generate() | 1u);
        gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          &WebRtcPeerCallbacks::probe, new std::shared_ptr<RtpFanout>(fanout), &WebRtcPeerCallbacks::freeFanout);
        QString mid;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(pad, "transceiver", &transceiver, nullptr);
        // Without a transceiver the mid stays empty and the stream is still announced.
        if (transceiver) {
            gchar* text = nullptr;
            g_object_get(transceiver, "mid", &text, nullptr);
            mid = QString::fromUtf8(text);
            g_free(text);
            gst_object_unref(transceiver);
        }
        WebRtcPeer* peer = guard.peer;
        QMetaObject::invokeMethod(peer, [peer, mid, fanout] { emit peer->incomingAudio(mid, fanout); }, Qt::QueuedConnection);
    }

    // Runs on whichever thread posts the message, since no main loop watches the bus: errors
    // become failed on the peer, every other message is discarded.
    static GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = QString::fromUtf8(error ? error->message : "error");
            g_clear_error(&error);
            post(data, [text](WebRtcPeer& peer) { emit peer.failed(text); });
        }
        // Nobody pops the bus: a message passed on would stay there, holding its element.
        // A dropped one is the handler's to free.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

// If pipeline or webrtcbin cannot be made, webrtc_ stays null and every public method returns
// early; a pipeline made without webrtcbin is still released by the destructor.
WebRtcPeer::WebRtcPeer(const QString& name, const Options& options, QObject* parent)
    : QObject(parent), options_(options), guard_(std::make_shared<WebRtcPeerGuard>()) {
    pipeline_ = gst_pipeline_new(name.toUtf8().constData());
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline_ || !webrtc_) {
        klog(QStringLiteral("[VoiceServer] webrtcbin is missing (gstreamer1.0-plugins-bad, gstreamer1.0-nice)"));
        if (webrtc_) gst_object_unref(webrtc_);
        webrtc_ = nullptr;
        return;
    }
    // max-bundle puts every media section on one transport; latency is the jitter buffer delay in
    // ms, with negative settings clamped to 0.
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 static_cast<guint>(std::max(0, options_.jitterLatencyMs)), nullptr);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    if (options_.jitterLatencyMs <= 0) {
        // Forwarding needs no reordering (each listener's own jitter buffer does it): a
        // pass-through instead of the jitter buffer saves its two threads and a thread
        // hand-off per packet.
        if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
            // The unary + turns the capture-less lambda into a plain function pointer for
            // G_CALLBACK; rtpbin asks for one element per received stream and uses the one
            // returned.
            g_signal_connect(rtpbin, "request-jitterbuffer",
                             G_CALLBACK(+[](GstElement*, guint, gpointer) -> GstElement* {
                                 return makePassThroughJitterBuffer();
                             }),
                             nullptr);
            gst_object_unref(rtpbin);
        }
    }

    // libnice leaves out 127.0.0.1 unless told; naming it also keeps ICE on loopback.
    GObject* ice = nullptr;
    // iceAgent_ keeps the reference g_object_get returns, for endRemoteCandidates later, and drops
    // it in the destructor.
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice) {
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            NiceAddress address;
            nice_address_init(&address);
            nice_address_set_from_string(&address, "127.0.0.1");
            nice_agent_add_local_address(agent, &address);
            // Loopback answers in well under a millisecond: checks paced 20 ms apart and a
            // first retransmission after 500 ms (libnice's defaults) only make joins slow.
            g_object_set(agent, "stun-pacing-timer", 5u, "stun-initial-timeout", 100u, "stun-max-retransmissions", 7u, nullptr);
            g_object_unref(agent);
        }
        iceAgent_ = ice;
    }

    {
        // Filled before any handler is connected, so no callback ever finds the guard empty while
        // the peer lives.
        std::lock_guard lock(guard_->mutex);
        guard_->peer = this;
        guard_->webrtc = GST_ELEMENT(gst_object_ref(webrtc_));
        guard_->pipeline = GST_ELEMENT(gst_object_ref(pipeline_));
    }
    // Every connection gets its own GuardRef copy, freed by freeRef when the handler goes away.
    g_signal_connect_data(webrtc_, "on-ice-candidate", G_CALLBACK(&WebRtcPeerCallbacks::iceCandidate), newRef(guard_), freeRef,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc_, "notify::connection-state", G_CALLBACK(&WebRtcPeerCallbacks::connectionState), newRef(guard_),
                          freeRef, GConnectFlags(0));
    g_signal_connect_data(webrtc_, "pad-added", G_CALLBACK(&WebRtcPeerCallbacks::padAdded), newRef(guard_), freeRef, GConnectFlags(0));
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    // A sync handler runs on the posting thread, so errors are seen without any main loop draining
    // the bus.
    gst_bus_set_sync_handler(bus, &WebRtcPeerCallbacks::busMessage, newRef(guard_), freeRefNotify);
    gst_object_unref(bus);

    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // "_reliable" uses default options; "_lossy" is unordered with no retransmissions. The
    // references returned are kept in channels_ and released in the destructor.
    if (options_.dataChannels) {
        GstWebRTCDataChannel* reliable = nullptr;
        g_signal_emit_by_name(webrtc_, "create-data-channel", "_reliable", nullptr, &reliable);
        GstStructure* lossyOptions = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits", G_TYPE_INT, 0, nullptr);
        GstWebRTCDataChannel* lossy = nullptr;
        g_signal_emit_by_name(webrtc_, "create-data-channel", "_lossy", lossyOptions, &lossy);
        gst_structure_free(lossyOptions);
        if (reliable) channels_.push_back(reliable);
        if (lossy) channels_.push_back(lossy);
    }
}

// Order: clear the guard so callbacks stop forwarding, remove the bus handler and flush, stop the
// pipeline (which joins its streaming threads), and only then release pads, channels, transceivers
// and elements.
WebRtcPeer::~WebRtcPeer() {
    GstElement* webrtc = nullptr;
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(guard_->mutex);
        guard_->peer = nullptr;
        webrtc = std::exchange(guard_->webrtc, nullptr);
        pipeline = std::exchange(guard_->pipeline, nullptr);
    }
    if (pipeline_) {
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_bus_set_flushing(bus, TRUE);  // what the stop posts would hold the elements
        gst_object_unref(bus);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    // Both pads were ref-sunk when made, so this reference is the one the peer owns; they are
    // deactivated before release.
    for (GstPad* pad : {forwardPad_, directPad_}) {
        if (!pad) continue;
        gst_pad_set_active(pad, FALSE);
        gst_object_unref(pad);
    }
    for (void* channel : channels_) g_object_unref(channel);
    for (void* transceiver : transceivers_) gst_object_unref(transceiver);
    if (webrtc) gst_object_unref(webrtc);
    if (pipeline) gst_object_unref(pipeline);
    if (iceAgent_) g_object_unref(iceAgent_);
    if (pipeline_) gst_object_unref(pipeline_);
}

// The result comes back through offerCreated, which applies it as the local description and then
// emits localDescription("offer", ...).
void WebRtcPeer::createOffer() {
    if (!webrtc_) return;
    GstPromise* promise = gst_promise_new_with_change_func(&WebRtcPeerCallbacks::offerCreated, newRef(guard_), freeRefNotify);
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    gst_promise_unref(promise);
}

void WebRtcPeer::setRemoteAnswer(const QString& sdp) {
    if (!webrtc_) return;
    // Finishes a negotiation started by createOffer: a parse failure is reported at once through
    // failed, otherwise remoteAnswerApplied follows later from remoteAnswerSet.
    GstWebRTCSessionDescription* description = parseDescription(sdp, GST_WEBRTC_SDP_TYPE_ANSWER);
    if (!description) {
        emit failed(QStringLiteral("unreadable answer"));
        return;
    }
    GstPromise* promise = gst_promise_new_with_change_func(&WebRtcPeerCallbacks::remoteAnswerSet, newRef(guard_), freeRefNotify);
    g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
}

void WebRtcPeer::answerOffer(const QString& sdp) {
    if (!webrtc_) return;
    // Chain: set remote description, then remoteOfferSet creates the answer, then answerCreated
    // applies it locally and emits localDescription("answer", ...).
    GstWebRTCSessionDescription* description = parseDescription(sdp, GST_WEBRTC_SDP_TYPE_OFFER);
    if (!description) {
        emit failed(QStringLiteral("unreadable offer"));
        return;
    }
    GstPromise* promise = gst_promise_new_with_change_func(&WebRtcPeerCallbacks::remoteOfferSet, newRef(guard_), freeRefNotify);
    g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
}

void WebRtcPeer::addIceCandidate(int mlineIndex, const QString& candidate) {
    if (!webrtc_ || candidate.isEmpty()) return;
    // A negative index is clamped to 0; an empty candidate is ignored, unlike the null that
    // endRemoteCandidates sends.
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(std::max(0, mlineIndex)), candidate.toUtf8().constData());
}

namespace {
// A bare pad has to carry stream-start, caps and segment, in that order, before its first buffer.
void pushStreamStart(GstPad* pad, const char* id, GstCaps* caps) {
    // Sticky: kept on the pad and sent on with the first packet if not taken now.
    gst_pad_push_event(pad, gst_event_new_stream_start(id));
    gst_pad_push_event(pad, gst_event_new_caps(caps));
    GstSegment segment;
    // A TIME segment with default values: start 0, rate 1.
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(pad, gst_event_new_segment(&segment));
}

// Requesting a sink pad makes webrtcbin create a transceiver for it; the transceiver comes back
// with a reference the caller keeps in transceivers_. Returns null only when no pad could be
// requested.
GstWebRTCRTPTransceiver* linkSendOnly(GstElement* webrtc, GstPad* source, GstCaps* preferences) {
    GstPad* sinkPad = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (!sinkPad) return nullptr;
    gst_pad_link(source, sinkPad);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
    // Explicit preferences: the offer must not depend on when caps reach the pad.
    if (transceiver) g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", preferences, nullptr);
    gst_object_unref(sinkPad);
    return transceiver;
}
}  // namespace

GstPad* WebRtcPeer::addForwardedStream(quint32 ssrc, int* index) {
    if (!webrtc_) return nullptr;
    // Opus at 48 kHz with two channels, in-band FEC and the stream's own SSRC, so each media
    // section announces the SSRC of the stream it carries.
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING, "OPUS",
                                        "clock-rate", G_TYPE_INT, 48000, "payload", G_TYPE_INT, RtpFanout::kOpusPayloadType,
                                        "encoding-params", G_TYPE_STRING, "2", "minptime", G_TYPE_STRING, "10",
                                        "useinbandfec", G_TYPE_STRING, "1", "ssrc", G_TYPE_UINT, static_cast<guint>(ssrc), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (!forwardPad_) {
        // Every forwarded stream goes through this one bare source pad, told apart by
        // SSRC: with one input per stream, the bundle's funnel would send a segment event
        // through the whole send path each time the input changes, i.e. per packet.
        GstPad* pad = GST_PAD(gst_object_ref_sink(gst_pad_new(nullptr, GST_PAD_SRC)));
        transceiver = linkSendOnly(webrtc_, pad, caps);
        gst_pad_set_active(pad, TRUE);
        pushStreamStart(pad, "forwarded", caps);
        forwardPad_ = pad;
    } else {
        // The further streams are m-lines without an input of their own.
        g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, caps, &transceiver);
        if (transceiver) g_object_set(transceiver, "codec-preferences", caps, nullptr);
    }
    gst_caps_unref(caps);
    if (!transceiver) return nullptr;
    transceivers_.push_back(transceiver);
    // The index counts every transceiver of the peer, local streams from addLocalStream included,
    // and is what deactivateStream takes.
    if (index) *index = static_cast<int>(transceivers_.size()) - 1;
    return forwardPad_;
}

GstPad* WebRtcPeer::directForwardPad() {
    // directTried_ is set only once the transport pad exists, so calls made before the first
    // negotiation return null and try again next time; after one attempt the result is fixed, null
    // or not.
    if (directTried_ || !webrtc_ || !forwardPad_) return directPad_;
    // rtpbin's output toward the transport exists once the first negotiation is done.
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin");
    GstPad* rtpOut = rtpbin ? gst_element_get_static_pad(rtpbin, "send_rtp_src_0") : nullptr;
    GstPad* transportIn = rtpOut ? gst_pad_get_peer(rtpOut) : nullptr;
    if (transportIn) {
        directTried_ = true;
        // A funnel in front of the transport: rtpbin's output (still carrying what
        // goes through it, e.g. nothing but events) and ours side by side. Only ours
        // carries packets, so the funnel never switches inputs and sends the sticky
        // events on once.
        GstElement* funnel = gst_element_factory_make("funnel", nullptr);
        // The new pad reuses the caps already sent on forwardPad_; without them no funnel is
        // built.
        GstCaps* caps = gst_pad_get_current_caps(forwardPad_);
        if (funnel && caps && gst_bin_add(GST_BIN(webrtc_), funnel)) {
            GstPad* funnelOut = gst_element_get_static_pad(funnel, "src");
            GstPad* fromRtpbin = gst_element_request_pad_simple(funnel, "sink_%u");
            GstPad* fromUs = gst_element_request_pad_simple(funnel, "sink_%u");
            gst_element_sync_state_with_parent(funnel);
            GstPad* pad = GST_PAD(gst_object_ref_sink(gst_pad_new(nullptr, GST_PAD_SRC)));
            // Rewiring: rtpbin's output goes to the first funnel input, the funnel's output goes
            // to the transport, and the new pad feeds the second input; if any step fails the new
            // pad is released and directPad_ stays null.
            if (gst_pad_unlink(rtpOut, transportIn) && gst_pad_link(rtpOut, fromRtpbin) == GST_PAD_LINK_OK &&
                gst_pad_link(funnelOut, transportIn) == GST_PAD_LINK_OK && gst_pad_link(pad, fromUs) == GST_PAD_LINK_OK) {
                gst_pad_set_active(pad, TRUE);
                pushStreamStart(pad, "forwarded-direct", caps);
                directPad_ = pad;
            } else {
                gst_object_unref(pad);
            }
            for (GstPad* p : {funnelOut, fromRtpbin, fromUs}) {
                if (p) gst_object_unref(p);
            }
        } else if (funnel && !GST_OBJECT_PARENT(funnel)) {
            gst_object_unref(funnel);
        }
        if (caps) gst_caps_unref(caps);
        gst_object_unref(transportIn);
    }
    if (rtpOut) gst_object_unref(rtpOut);
    if (rtpbin) gst_object_unref(rtpbin);
    return directPad_;
}

// launch is a pipeline description whose unlinked pads become ghost pads of the bin, so the bin
// has a "src" pad. An audio level extension is attached only to an element named "pay". Returns
// whether a send-only transceiver came out of it.
bool WebRtcPeer::addLocalStream(const QString& launch, int audioLevelId) {
    if (!webrtc_) return false;
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(launch.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        klog(QStringLiteral("[VoiceServer] cannot build %1: %2").arg(launch, QString::fromUtf8(error ? error->message : "")));
        g_clear_error(&error);
        return false;
    }
    // An id of zero or less means no audio level extension.
    if (audioLevelId > 0) {
        GstElement* payloader = gst_bin_get_by_name(GST_BIN(bin), "pay");
        GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(kAudioLevelUri);
        if (payloader && extension) {
            gst_rtp_header_extension_set_id(extension, static_cast<guint>(audioLevelId));
            g_signal_emit_by_name(payloader, "add-extension", extension);
        }
        if (extension) gst_object_unref(extension);
        if (payloader) gst_object_unref(payloader);
    }
    gst_bin_add(GST_BIN(pipeline_), bin);
    GstPad* pad = gst_element_get_static_pad(bin, "src");
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING, "OPUS",
                                        "clock-rate", G_TYPE_INT, 48000, "payload", G_TYPE_INT, RtpFanout::kOpusPayloadType, nullptr);
    GstWebRTCRTPTransceiver* transceiver = pad ? linkSendOnly(webrtc_, pad, caps) : nullptr;
    gst_caps_unref(caps);
    if (pad) gst_object_unref(pad);
    // Brings the bin up to the running pipeline's state once it is linked.
    gst_element_sync_state_with_parent(bin);
    if (transceiver) transceivers_.push_back(transceiver);
    return transceiver != nullptr;
}

// Out-of-range indices are ignored. The transceiver stays in the list, so the indices of the
// others do not shift.
void WebRtcPeer::deactivateStream(int index) {
    if (index < 0 || index >= static_cast<int>(transceivers_.size())) return;
    g_object_set(transceivers_[static_cast<size_t>(index)], "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
}

void WebRtcPeer::endRemoteCandidates() {
    // Clients rarely say their candidates are complete, and until then libnice keeps
    // its check timer ticking at the pacing interval for the connection's whole life
    // (16 connections: ~1,600 wake-ups/s). Once connected, later candidates are of no
    // use here (no ICE restarts): call the list complete, and stop the timer soon
    // after the last check rather than after libnice's 5 s grace.
    if (!webrtc_) return;
    // A null candidate tells webrtcbin that the remote candidates are complete.
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", 0u, static_cast<const char*>(nullptr));
    if (iceAgent_) {
        NiceAgent* agent = nullptr;
        g_object_get(iceAgent_, "agent", &agent, nullptr);
        if (agent) {
            // In ms, replacing the 5 s grace named above.
            g_object_set(agent, "idle-timeout", 200u, nullptr);
            g_object_unref(agent);
        }
    }
}

// Each flag lets connected or failed fire at most once per peer; other states are ignored. On
// connecting, the candidate list is closed before connected is emitted.
void WebRtcPeer::onConnectionState(int state) {
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !reportedConnected_) {
        reportedConnected_ = true;
        endRemoteCandidates();
        emit connected();
    } else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && !reportedFailed_) {
        reportedFailed_ = true;
        emit failed(QStringLiteral("ice failed"));
    }
}

}  // namespace kaleidra::devserver
