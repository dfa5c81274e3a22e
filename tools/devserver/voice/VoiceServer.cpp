/*
 * Fronts the voice part of the dev server: HTTP checks of "/rtc" and "/rtc/validate", WebSocket
 * admission, the map of rooms by name, and admin fault injection. Each token is checked by access_
 * and then against the room and participant limits; an accepted socket joins the room named in its
 * grant, which is created on first use and erased when it reports itself empty. Rooms read the
 * settings, the join template, refresh tokens and the ping-silence state from here. Admin
 * endpoints list rooms, remove a participant, drop all sockets, set a refuse-connections flag, or
 * silence pings for a time.
 */
#include "VoiceServer.h"

#include "DevConfig.h"
#include "LiveKitToken.h"
#include "VoiceRoom.h"

#include "core/common/Logger.h"

#include <QDateTime>
#include <QUrlQuery>
#include <QWebSocket>

// GLib names a struct member "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace kaleidra::devserver {

namespace lk = livekit;
using json::OrderedJson;

namespace {
// Sent both as server_version and as the server_info version in every join response.
constexpr const char* kServerVersion = "1.8.4";
// The same protocol number the probe client asks for in its URL.
constexpr int kProtocol = 12;
// Six hours, 21600 seconds.
constexpr qint64 kRefreshSeconds = 6 * 3600;

QString tokenOf(const QUrlQuery& query, const QByteArray& authorization) {
    const QByteArray value = authorization.trimmed();
    // A bearer Authorization header wins over the query, matched case-insensitively, so "Bearer
    // abc" yields "abc"; a header of exactly "Bearer " is not longer than 7 bytes and falls
    // through to the access_token query item.
    if (value.size() > 7 && value.left(7).compare("bearer ", Qt::CaseInsensitive) == 0) return QString::fromUtf8(value.mid(7).trimmed());
    return query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
}
}  // namespace

VoiceServer::VoiceServer(const DevConfig& config, Scheduler& scheduler, QObject* parent)
    : QObject(parent), settings_(config.voice), scheduler_(scheduler),
      access_(config.livekitApiKey, config.livekitApiSecret.toUtf8()), apiKey_(config.livekitApiKey),
      apiSecret_(config.livekitApiSecret.toUtf8()) {
    // GStreamer is only initialised when voice is enabled; otherwise check refuses every token
    // with 404, so no room is ever made.
    if (settings_.enabled) {
        gst_init_check(nullptr, nullptr, nullptr);
        // The first participant would otherwise wait for the DTLS certificate.
        warmUp_.start();
    }
}

VoiceServer::~VoiceServer() {
    // Copies of the room map and of each participant list are walked, so closing participants can
    // change the originals without breaking these loops.
    const auto rooms = rooms_;
    for (auto& [name, room] : rooms) {
        const auto participants = room->participants();
        for (VoiceParticipant* p : participants) p->close(lk::SERVER_SHUTDOWN, true);
    }
}

bool VoiceServer::isRtcPath(const QString& path) {
    return path == QLatin1String("/rtc") || path.startsWith(QLatin1String("/rtc/"));
}

std::optional<RtcRefusal> VoiceServer::check(const QString& token, bool reconnect, RtcGrant* grant) const {
    // Order of refusals: voice disabled gives 404, then any token refusal; only for a new
    // connection, a room not open yet is refused once maxRooms rooms exist, and an open room is
    // refused when full unless the identity is already in it, since that join replaces the old
    // session rather than adding one; for example, with a limit of 2 and alice and bob present,
    // carol gets 503 while alice is admitted again.
    if (!settings_.enabled) return RtcRefusal{404, QStringLiteral("La voz no está activada en este servidor.")};
    auto result = access_.check(token, QDateTime::currentSecsSinceEpoch());
    if (auto* refusal = std::get_if<RtcRefusal>(&result)) return *refusal;
    const RtcGrant& g = std::get<RtcGrant>(result);
    if (!reconnect) {
        const auto it = rooms_.find(g.room);
        if (it == rooms_.end() && static_cast<int>(rooms_.size()) >= settings_.maxRooms) {
            return RtcRefusal{503, QStringLiteral("No se pueden abrir más salas de voz.")};
        }
        if (it != rooms_.end() && !it->second->find(g.identity) && it->second->size() >= settings_.maxParticipantsPerRoom) {
            return RtcRefusal{503, QStringLiteral("La sala de voz está llena.")};
        }
    }
    // The grant is written only when the check passes.
    if (grant) *grant = g;
    return std::nullopt;
}

std::optional<RtcRefusal> VoiceServer::admit(const HttpRequest& head) const {
    // Only the exact "/rtc" path is admitted here, unlike handleHttp, which also answers
    // "/rtc/validate".
    if (head.path != QLatin1String("/rtc")) return RtcRefusal{404, QStringLiteral("No encontrado")};
    return check(tokenOf(head.query, head.header("authorization")), head.queryItem(QStringLiteral("reconnect")) == QLatin1String("1"),
                 nullptr);
}

HttpResponse VoiceServer::handleHttp(const HttpRequest& request) const {
    // Web clients read these answers from other origins. Paths of newer signalling
    // versions ("/rtc/v1") answer 404, which tells such clients to fall back to "/rtc".
    std::optional<RtcRefusal> refusal;
    if (request.path != QLatin1String("/rtc") && request.path != QLatin1String("/rtc/validate")) {
        refusal = RtcRefusal{404, QStringLiteral("No encontrado")};
    } else {
        // These HTTP checks always apply the room limits, as for a new connection.
        refusal = check(tokenOf(request.query, request.header("authorization")), false, nullptr);
    }
    // A refusal answers with its own status and message as plain text; success answers 200 with
    // the body "success".
    HttpResponse response = refusal ? HttpResponse::bytes(refusal->status, refusal->message.toUtf8(), "text/plain; charset=utf-8")
                                    : HttpResponse::bytes(200, "success", "text/plain; charset=utf-8");
    // Sent on refusals as well as on success.
    response.header("Access-Control-Allow-Origin", "*");
    return response;
}

void VoiceServer::accept(QWebSocket* socket) {
    const QUrlQuery query(socket->requestUrl());
    // Only the exact value "1" counts as a reconnect.
    const bool reconnect = query.queryItemValue(QStringLiteral("reconnect")) == QLatin1String("1");
    RtcGrant grant;
    const auto refusal = check(tokenOf(query, socket->request().rawHeader("Authorization")), reconnect, &grant);
    if (refusal || reconnect) {
        // Sessions are not resumed here: the client is told to start over.
        lk::SignalResponse leave;
        // can_reconnect is true only for a valid reconnect, so the client starts over with a fresh
        // join, while a refused client gets JOIN_FAILURE and no reconnect.
        leave.mutable_leave()->set_can_reconnect(!refusal);
        leave.mutable_leave()->set_reason(refusal ? lk::JOIN_FAILURE : lk::STATE_MISMATCH);
        // Serialized with the protobuf API directly rather than through SignalCodec.
        const std::string bytes = leave.SerializeAsString();
        // Parenting to the server ties the socket's lifetime to it even if it never disconnects;
        // deleteLater on disconnect frees it sooner.
        socket->setParent(this);
        socket->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    // operator[] inserts a null pointer for a new name, which the block below fills with a fresh
    // room.
    VoiceRoom*& room = rooms_[grant.room];
    if (!room) {
        room = new VoiceRoom(*this, grant.room, scheduler_);
        connect(room, &VoiceRoom::emptied, this, [this](VoiceRoom* emptied) {
            const auto it = rooms_.find(emptied->name());
            // The entry is erased only while it still maps to this very room object, so a
            // different room under the same name is kept.
            if (it != rooms_.end() && it->second == emptied) rooms_.erase(it);
            emptied->deleteLater();
        });
    }
    room->join(socket, grant);
}

lk::JoinResponse VoiceServer::joinTemplate() const {
    // Rooms fill in the room and participant fields; resume_connection is disabled, in line with
    // accept telling every reconnect to start over, and force_relay is ENABLED or left UNSET.
    lk::JoinResponse join;
    join.set_server_version(kServerVersion);
    join.set_ping_interval(settings_.pingIntervalSeconds);
    join.set_ping_timeout(settings_.pingTimeoutSeconds);
    join.set_server_region("local");
    auto* info = join.mutable_server_info();
    info->set_edition(lk::ServerInfo::Standard);
    info->set_version(kServerVersion);
    info->set_protocol(kProtocol);
    info->set_region("local");
    info->set_node_id("kaleidra-devserver");
    for (const auto& server : settings_.iceServers) {
        auto* ice = join.add_ice_servers();
        for (const QString& url : server.urls) ice->add_urls(url.toStdString());
        ice->set_username(server.username.toStdString());
        ice->set_credential(server.credential.toStdString());
    }
    auto* client = join.mutable_client_configuration();
    client->set_resume_connection(lk::DISABLED);
    client->set_force_relay(settings_.forceRelay ? lk::ENABLED : lk::UNSET);
    return join;
}

QString VoiceServer::refreshToken(const RtcGrant& grant) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The two times passed are now minus 10 s and now plus kRefreshSeconds; at now = 1000 they are
    // 990 and 22600.
    return LiveKitToken::sign(LiveKitToken::Grant{apiKey_, grant.identity, grant.name, grant.room, now - 10, now + kRefreshSeconds},
                              apiSecret_);
}

int VoiceServer::participantCount() const {
    int n = 0;
    // Counts every participant in the lists, including those still closing.
    for (const auto& [name, room] : rooms_) n += room->size();
    return n;
}

bool VoiceServer::removeParticipant(const QString& roomName, const QString& identity) {
    const auto it = rooms_.find(roomName);
    // The lookup goes through find, so a closing participant is not found; an unknown room or
    // identity returns false.
    VoiceParticipant* p = it == rooms_.end() ? nullptr : it->second->find(identity);
    if (!p) return false;
    it->second->remove(p, lk::PARTICIPANT_REMOVED);
    return true;
}

int VoiceServer::dropAllSockets() {
    int dropped = 0;
    const auto rooms = rooms_;
    for (const auto& [name, room] : rooms) {
        const auto participants = room->participants();
        for (VoiceParticipant* p : participants) {
            // Every participant in the lists is dropped and counted, closing ones included.
            p->drop();
            ++dropped;
        }
    }
    return dropped;
}

// The silence is an absolute deadline on the scheduler clock: a later call replaces it, and a
// duration of 0 ends any silence at once because now is not below now.
void VoiceServer::silencePings(std::chrono::milliseconds duration) { silenceUntil_ = scheduler_.now() + duration; }
bool VoiceServer::pingsSilenced() const { return scheduler_.now() < silenceUntil_; }

OrderedJson VoiceServer::stateJson() const {
    OrderedJson rooms = OrderedJson::array();
    for (const auto& [name, room] : rooms_) {
        OrderedJson participants = OrderedJson::array();
        for (const VoiceParticipant* p : room->participants()) {
            const lk::ParticipantInfo info = p->info();
            OrderedJson entry;
            entry["identity"] = info.identity();
            entry["name"] = info.name();
            entry["sid"] = info.sid();
            entry["state"] = lk::ParticipantInfo::State_Name(info.state());
            OrderedJson tracks = OrderedJson::array();
            for (const auto& t : info.tracks()) {
                OrderedJson track;
                track["sid"] = t.sid();
                track["muted"] = t.muted();
                tracks.push_back(std::move(track));
            }
            entry["tracks"] = std::move(tracks);
            entry["forwardedPackets"] = p->forwardedPackets();
            participants.push_back(std::move(entry));
        }
        OrderedJson entry;
        entry["name"] = json::toStd(name);
        entry["sid"] = json::toStd(room->sid());
        entry["participants"] = std::move(participants);
        rooms.push_back(std::move(entry));
    }
    OrderedJson body;
    body["rooms"] = std::move(rooms);
    body["pingsSilenced"] = pingsSilenced();
    body["refuseConnections"] = refusing_;
    return body;
}

HttpResponse VoiceServer::handleAdmin(const HttpRequest& request) {
    // The path after the "/admin/voice" prefix, so "/admin/voice/rooms" gives "/rooms".
    const QString path = request.path.mid(QStringLiteral("/admin/voice").size());
    if (request.method == "GET" && path == QLatin1String("/rooms")) return HttpResponse::json(200, stateJson());
    // Any request other than GET "/rooms" that is not a POST gets 405, whatever its path.
    if (request.method != "POST") return HttpResponse::error(405, QStringLiteral("Método no permitido"));
    // An empty or blank body is treated as an empty object.
    const auto body = request.body.trimmed().isEmpty() ? std::optional<json::Json>(json::Json::object())
                                                       : json::parseObject(request.body.toStdString());
    if (!body) return HttpResponse::error(400, QStringLiteral("El cuerpo debe ser un objeto JSON."));
    OrderedJson answer;
    answer["ok"] = true;
    if (path == QLatin1String("/remove")) {
        if (!removeParticipant(json::readString(*body, {"room"}), json::readString(*body, {"identity"}))) {
            return HttpResponse::error(404, QStringLiteral("Participante no encontrado."));
        }
        return HttpResponse::json(200, answer);
    }
    if (path == QLatin1String("/drop-sockets")) {
        answer["dropped"] = dropAllSockets();
        return HttpResponse::json(200, answer);
    }
    if (path == QLatin1String("/faults")) {
        // When refuseConnections is given, it is set and answered at once unless silencePingsMs is
        // also present, in which case that is applied as well.
        if (const json::Json* refuse = json::member(*body, {"refuseConnections"})) {
            if (!refuse->is_boolean()) return HttpResponse::error(400, QStringLiteral("\"refuseConnections\" es true o false."));
            refusing_ = refuse->get<bool>();
            klog(QStringLiteral("[VoiceServer] refusing connections: %1").arg(refusing_ ? "yes" : "no"));
            answer["refuseConnections"] = refusing_;
            if (!json::member(*body, {"silencePingsMs"})) return HttpResponse::json(200, answer);
        }
        const json::Json* ms = json::member(*body, {"silencePingsMs"});
        // Without refuseConnections, silencePingsMs is required; a missing or non-integer value
        // gives 400, as does anything outside 0 to 86,400,000 ms.
        const auto value = ms ? json::toInt(*ms) : std::nullopt;
        if (!value || *value < 0 || *value > 24LL * 3600 * 1000) {
            return HttpResponse::error(400, QStringLiteral("\"silencePingsMs\" son milisegundos entre 0 y 24 h."));
        }
        silencePings(std::chrono::milliseconds(*value));
        klog(QStringLiteral("[VoiceServer] pings silenced for %1 ms").arg(*value));
        answer["silencePingsMs"] = *value;
        return HttpResponse::json(200, answer);
    }
    // Any other POST path gets 404.
    return HttpResponse::error(404, QStringLiteral("No encontrado"));
}

}  // namespace kaleidra::devserver
