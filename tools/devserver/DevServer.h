#pragma once

#include "AccountDirectory.h"
#include "AdminApi.h"
#include "ChatHub.h"
#include "DevConfig.h"
#include "FaultState.h"
#include "FrontServer.h"
#include "HttpApi.h"
#include "ReportStore.h"
#include "voice/VoiceServer.h"
#include "ScriptedPlayers.h"

#include <QObject>

namespace kaleidra::devserver {

// The whole backend on one loopback port: HTTP API, sign-in pages, WebSocket
// protocol at "/ws" and the admin API at "/admin/".
class DevServer : public QObject {
    Q_OBJECT
public:
    DevServer(DevConfig config, Scheduler& scheduler, QObject* parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const { return front_.port(); }
    QString errorString() const { return front_.errorString(); }
    // "http://127.0.0.1:<port>", or the configured public address.
    QString baseUrl() const;

    const DevConfig& config() const { return config_; }
    ChatHub& hub() { return hub_; }
    ScriptedPlayers& scriptedPlayers() { return scripted_; }
    FaultState& faults() { return faults_; }
    ReleaseBook& releases() { return releases_; }
    VoiceServer& voice() { return voice_; }
    int openConnections() const { return front_.openConnections(); }

private:
    HttpResponse route(const HttpRequest& request);

    DevConfig config_;
    Scheduler& scheduler_;
    AccountDirectory directory_;
    FaultState faults_;
    ReportStore reports_;
    // Before the hub, so it goes after it: the hub's WebSockets run on its sockets.
    FrontServer front_;
    ChatHub hub_;
    VoiceServer voice_;
    HttpApi api_;
    AdminApi admin_;
    ReleaseBook releases_;
    ScriptedPlayers scripted_;
};

}  // namespace kaleidra::devserver
