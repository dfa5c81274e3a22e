#include "WebRtcPeer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <QHostAddress>
#include <QPointer>
#include <QNetworkInterface>
#include <QUrl>

namespace kaleidra::voice {

namespace {

QString stateName(GstWebRTCPeerConnectionState state) {
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return QStringLiteral("connecting");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

struct PromiseData {
    ThreadBridgePtr bridge;
    std::function<void(GstStructure* reply)> onReply;  // runs on the UI thread, owns reply
};

// Runs on a webrtcbin thread: copies the reply over to the UI thread.
void promiseReplied(GstPromise* promise, gpointer data) {
    auto* d = static_cast<PromiseData*>(data);
    const GstStructure* reply =
        gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
    auto onReply = d->onReply;
    d->bridge->post([onReply, copy] { onReply(copy); });
}

GstPromise* makePromise(const ThreadBridgePtr& bridge, std::function<void(GstStructure*)> onReply) {
    auto* data = new PromiseData{bridge, std::move(onReply)};
    return gst_promise_new_with_change_func(promiseReplied, data,
                                            [](gpointer p) { delete static_cast<PromiseData*>(p); });
}

std::optional<QString> replyError(const GstStructure* reply) {
    if (!reply) return QStringLiteral("no answer from webrtcbin");
    GError* error = nullptr;
    if (gst_structure_has_field(reply, "error") && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr)) {
        QString text = QString::fromUtf8(error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return text;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> turnUri(const QString& url, const QString& username, const QString& credential) {
    QString scheme;
    if (url.startsWith(QLatin1String("turns:"))) {
        scheme = QStringLiteral("turns");
    } else if (url.startsWith(QLatin1String("turn:"))) {
        scheme = QStringLiteral("turn");
    } else {
        return std::nullopt;
    }
    const QString rest = url.mid(scheme.size() + 1);
    const QString hostPart = rest.section(QLatin1Char('?'), 0, 0);
    const QString query = rest.section(QLatin1Char('?'), 1);
    if (hostPart.isEmpty()) return std::nullopt;
    QString out = scheme + QStringLiteral("://") + QString::fromLatin1(QUrl::toPercentEncoding(username)) +
                  QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(credential)) + QLatin1Char('@') +
                  hostPart;
    if (!query.isEmpty()) out += QLatin1Char('?') + query;
    return out;
}

std::optional<QString> stunUri(const QString& url) {
    if (!url.startsWith(QLatin1String("stun:"))) return std::nullopt;
    const QString host = url.mid(5).section(QLatin1Char('?'), 0, 0);
    if (host.isEmpty()) return std::nullopt;
    return QStringLiteral("stun://") + host;
}

WebRtcPeer::WebRtcPeer(GstElement* pipeline, const QString& name, const PeerOptions& options, QObject* parent)
    : QObject(parent), pipeline_(pipeline), bridge_(std::make_shared<ThreadBridge>(this)) {
    webrtc_ = gst_element_factory_make("webrtcbin", name.toUtf8().constData());
    if (!webrtc_) return;
    gst_object_ref(webrtc_);
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 guint(options.jitterLatencyMs), nullptr);
    configureIce(options);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    if (options.loopbackCandidates) addLoopbackAddresses();

    QPointer<WebRtcPeer> self(this);
    struct Handlers {
        static void negotiation(GstElement*, gpointer data) {
            auto* d = static_cast<std::pair<ThreadBridgePtr, QPointer<WebRtcPeer>>*>(data);
            QPointer<WebRtcPeer> peer = d->second;
            d->first->post([peer] {
                if (peer) Q_EMIT peer->negotiationNeeded();
            });
        }
        static void candidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
            auto* d = static_cast<std::pair<ThreadBridgePtr, QPointer<WebRtcPeer>>*>(data);
            QPointer<WebRtcPeer> peer = d->second;
            const QString text = QString::fromUtf8(candidate);
            d->first->post([peer, mline, text] {
                if (peer) Q_EMIT peer->localCandidate(int(mline), text);
            });
        }
        static void state(GstElement* element, GParamSpec*, gpointer data) {
            auto* d = static_cast<std::pair<ThreadBridgePtr, QPointer<WebRtcPeer>>*>(data);
            GstWebRTCPeerConnectionState value;
            g_object_get(element, "connection-state", &value, nullptr);
            QPointer<WebRtcPeer> peer = d->second;
            const QString name = stateName(value);
            d->first->post([peer, name] {
                if (!peer || peer->state_ == name) return;
                peer->state_ = name;
                Q_EMIT peer->connectionStateChanged(name);
            });
        }
        static void drop(gpointer data, GClosure*) {
            delete static_cast<std::pair<ThreadBridgePtr, QPointer<WebRtcPeer>>*>(data);
        }
    };
    auto hold = [&] { return new std::pair<ThreadBridgePtr, QPointer<WebRtcPeer>>(bridge_, self); };
    g_signal_connect_data(webrtc_, "on-negotiation-needed", G_CALLBACK(Handlers::negotiation), hold(),
                          Handlers::drop, GConnectFlags(0));
    g_signal_connect_data(webrtc_, "on-ice-candidate", G_CALLBACK(Handlers::candidate), hold(), Handlers::drop,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc_, "notify::connection-state", G_CALLBACK(Handlers::state), hold(), Handlers::drop,
                          GConnectFlags(0));
}

void WebRtcPeer::configureIce(const PeerOptions& options) {
    if (!webrtc_) return;
    if (options.relayOnly) g_object_set(webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    bool stunSet = false;
    for (const IceServerConfig& server : options.iceServers) {
        for (const QString& url : server.urls) {
            if (const auto turn = turnUri(url, server.username, server.credential)) {
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc_, "add-turn-server", turn->toUtf8().constData(), &added);
            } else if (const auto stun = stunUri(url); stun && !stunSet) {
                g_object_set(webrtc_, "stun-server", stun->toUtf8().constData(), nullptr);
                stunSet = true;
            }
        }
    }
}

void WebRtcPeer::keepPausedStreams() {
    if (!webrtc_ || !GST_IS_BIN(webrtc_)) return;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin");
    if (!rtpbin) return;
    // webrtcbin's own handlers of a silent stream (not of its end, BYE): they drop the
    // stream's mapping to its media section.
    for (const char* name : {"on-sender-timeout", "on-timeout"}) {
        const guint id = g_signal_lookup(name, G_OBJECT_TYPE(rtpbin));
        if (id) {
            g_signal_handlers_disconnect_matched(rtpbin, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), id,
                                                 0, nullptr, nullptr, webrtc_);
        }
    }
    gst_object_unref(rtpbin);
}

WebRtcPeer::~WebRtcPeer() {
    bridge_->close();
    // Handlers left on the element only reach the closed bridge.
    if (webrtc_) gst_object_unref(webrtc_);
}

void WebRtcPeer::addLoopbackAddresses() {
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (!ice) return;
    NiceAgent* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        // Once one address is named, libnice gathers only on named ones: name them all.
        QList<QHostAddress> addresses{QHostAddress(QHostAddress::LocalHost)};
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) addresses << a;
        }
        for (const QHostAddress& a : addresses) {
            NiceAddress address;
            nice_address_init(&address);
            if (nice_address_set_from_string(&address, a.toString().toLatin1().constData())) {
                nice_agent_add_local_address(agent, &address);
            }
        }
        g_object_unref(agent);
    }
    gst_object_unref(ice);
}

void WebRtcPeer::setRemoteDescription(const QString& type, const QString& sdp, Done done) {
    if (!webrtc_) return done(QStringLiteral("webrtcbin is not available"));
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()), guint(text.size()),
                                     message) != GST_SDP_OK) {
        gst_sdp_message_free(message);
        return done(QStringLiteral("unreadable SDP"));
    }
    const GstWebRTCSDPType sdpType =
        type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(sdpType, message);
    QPointer<WebRtcPeer> self(this);
    GstPromise* promise = makePromise(bridge_, [self, done](GstStructure* reply) {
        const auto error = reply ? replyError(reply) : std::nullopt;
        if (reply) gst_structure_free(reply);
        if (!self) return;
        if (!error) {
            self->remoteSet_ = true;
            const auto pending = std::exchange(self->pendingCandidates_, {});
            for (const auto& [mline, candidate] : pending) self->addRemoteCandidate(mline, candidate);
        }
        done(error);
    });
    g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
}

void WebRtcPeer::createAnswer(SdpDone done) { describe(false, std::move(done)); }
void WebRtcPeer::createOffer(SdpDone done) { describe(true, std::move(done)); }

void WebRtcPeer::describe(bool offer, SdpDone done) {
    if (!webrtc_) return done({}, QStringLiteral("webrtcbin is not available"));
    QPointer<WebRtcPeer> self(this);
    const char* field = offer ? "offer" : "answer";
    GstPromise* promise = makePromise(bridge_, [self, done, field](GstStructure* reply) {
        GstWebRTCSessionDescription* description = nullptr;
        std::optional<QString> error = replyError(reply);
        if (!error && !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr)) {
            error = QStringLiteral("webrtcbin gave no description");
        }
        if (reply) gst_structure_free(reply);
        if (!self || error) {
            if (description) gst_webrtc_session_description_free(description);
            if (self) done({}, error);
            return;
        }
        gchar* text = gst_sdp_message_as_text(description->sdp);
        const QString sdp = QString::fromUtf8(text);
        g_free(text);
        GstPromise* local = makePromise(self->bridge_, [self, done, sdp](GstStructure* reply) {
            const auto error = reply ? replyError(reply) : std::nullopt;
            if (reply) gst_structure_free(reply);
            if (self) done(sdp, error);
        });
        g_signal_emit_by_name(self->webrtc_, "set-local-description", description, local);
        gst_promise_unref(local);
        gst_webrtc_session_description_free(description);
    });
    g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise);
    gst_promise_unref(promise);
}

void WebRtcPeer::addRemoteCandidate(int mlineIndex, const QString& candidate) {
    if (!webrtc_) return;
    if (!remoteSet_) {
        pendingCandidates_.append({mlineIndex, candidate});
        return;
    }
    // An empty candidate is the end of the list; webrtcbin needs nothing for it.
    if (candidate.trimmed().isEmpty()) return;
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(std::max(0, mlineIndex)),
                          candidate.toUtf8().constData());
}

}  // namespace kaleidra::voice
