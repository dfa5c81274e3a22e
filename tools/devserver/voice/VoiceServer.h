#pragma once

#include "RtcAccess.h"
#include "VoiceSettings.h"

#include "HttpRequest.h"
#include "HttpResponse.h"

#include "core/common/Scheduler.h"
#include "core/voice/livekit/WebRtcWarmUp.h"
#include "core/voice/signal/livekit_signal.pb.h"

#include <QObject>

#include <map>
#include <optional>

class QWebSocket;

namespace kaleidra::devserver {

struct DevConfig;
class VoiceRoom;

// The LiveKit-compatible room server at "/rtc" (signalling protocol 12): checks
// tokens before the upgrade, keeps the rooms, and serves the voice part of the
// admin API.
class VoiceServer : public QObject {
    Q_OBJECT
public:
    VoiceServer(const DevConfig& config, Scheduler& scheduler, QObject* parent = nullptr);
    // Everyone still connected gets a Leave (server shutdown).
    ~VoiceServer() override;

    const VoiceSettings& settings() const { return settings_; }
    static bool isRtcPath(const QString& path);

    // Before the upgrade: nothing when it may go on, else the HTTP answer to give instead.
    std::optional<RtcRefusal> admit(const HttpRequest& head) const;
    // "/rtc" without an upgrade and "/rtc/validate": 200 "success" or the refusal.
    HttpResponse handleHttp(const HttpRequest& request) const;
    // Takes an upgraded "/rtc" socket.
    void accept(QWebSocket* socket);

    // "/admin/voice/..." once the admin token has been checked.
    HttpResponse handleAdmin(const HttpRequest& request);

    int participantCount() const;
    json::OrderedJson stateJson() const;
    bool removeParticipant(const QString& room, const QString& identity);
    int dropAllSockets();
    void silencePings(std::chrono::milliseconds duration);
    bool pingsSilenced() const;
    // Every "/rtc" connection (signalling and its validation) is cut unanswered while set.
    void refuseConnections(bool refuse) { refusing_ = refuse; }
    bool refusingConnections() const { return refusing_; }

    // For rooms.
    livekit::JoinResponse joinTemplate() const;
    QString refreshToken(const RtcGrant& grant) const;

private:
    std::optional<RtcRefusal> check(const QString& token, bool reconnect, RtcGrant* grant) const;

    VoiceSettings settings_;
    Scheduler& scheduler_;
    RtcAccess access_;
    QString apiKey_;
    QByteArray apiSecret_;
    std::map<QString, VoiceRoom*> rooms_;
    Scheduler::Duration silenceUntil_{0};
    bool refusing_ = false;
    voice::WebRtcWarmUp warmUp_;  // last: joined before anything else goes
};

}  // namespace kaleidra::devserver
