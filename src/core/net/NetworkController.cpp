/*
 * Ties the controller's session state to RealtimeLink, which owns the socket. At construction the
 * link gets four hooks: a state change emits changed(), the credential check and the
 * re-authentication use the stored server, team and token, and each decoded event goes to
 * dispatch(). connect, disconnect and incoming frames pass straight to the link.
 */
#include "NetworkController.h"

#include "core/common/Logger.h"

namespace kaleidra {

namespace {
const QString kTag = QStringLiteral("[NetworkController] ");

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
}  // namespace

NetworkController::NetworkController(Scheduler& scheduler, QString backendUrl, QObject* parent)
    : QObject(parent),
      link_(scheduler, std::move(backendUrl),
            RealtimeLink::Hooks{[this] { notify(); }, [this] { return hasCredentials(); }, [this] { _reAuthenticate(); },
                                [this](const QString& event, json::Json object) { dispatch(event, std::move(object)); }}) {}

NetworkController::~NetworkController() = default;

QString NetworkController::webSocketUrl(const QString& backendUrl) { return RealtimeLink::webSocketUrl(backendUrl); }

void NetworkController::connect() { link_.open(); }

void NetworkController::disconnect() { link_.close(); }

void NetworkController::_onMessage(const QString& frame) { link_.receive(frame); }

void NetworkController::_reAuthenticate() {
    // Re-authentication needs token, server id and team together; with any of them missing,
    // nothing is sent.
    if (!hasCredentials()) {
        klog(kTag + QStringLiteral("Cannot re-authenticate: missing credentials"));
        return;
    }
    klog(kTag + QStringLiteral("Re-authenticating after reconnection..."));
    // The outcome is only logged; on refusal the log line carries lastError().
    authenticate(*serverId_, *team_, *token_, this, [this](bool accepted) {
        if (accepted) {
            klog(kTag + QStringLiteral("Re-authentication successful"));
        } else {
            klog(kTag + QStringLiteral("Re-authentication failed: ") + orNull(lastError()));
        }
    });
}

}  // namespace kaleidra
