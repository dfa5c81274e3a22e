#pragma once

#include "LaLigaBlockService.h"
#include "Server.h"
#include "SessionUser.h"

#include "core/common/EventSource.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kaleidra {

// The loopback server of one browser sign-in; stopped when deleted.
class SignInListener {
public:
    virtual ~SignInListener() = default;
    virtual bool startListening() = 0;
    virtual void stop() = 0;
};

// Everything the login flow asks of the rest of the program: the block and session
// checks, the token, the server list, the browser sign-in, the socket's "auth" call
// and whether a changelog is due. Completions are bound to `context` (see
// ContextCallback): they run later from the event loop and never once it is gone.
class LoginServices {
public:
    using TokenNotifier = ValueNotifier<std::optional<QString>>;

    virtual ~LoginServices() = default;

    // Network-block detection, the stored token and the backend's HTTP API.
    virtual void checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done) = 0;
    virtual void checkSession(QObject* context, std::function<void(std::optional<SessionUser>)> done) = 0;
    virtual void getToken(QObject* context, std::function<void(std::optional<QString>)> done) = 0;
    virtual void clearToken() = 0;
    virtual void getServers(QObject* context, std::function<void(QList<Server>)> done) = 0;

    // Browser sign-in: a new loopback listener per attempt, the browser, and the
    // value that changes when a token arrives.
    virtual std::unique_ptr<SignInListener> newSignInListener() = 0;
    virtual bool openBrowser(const QUrl& url) = 0;
    virtual TokenNotifier& tokenReceivedNotifier() = 0;

    // The socket's session.
    virtual bool isConnected() const = 0;
    virtual void authenticate(const QString& serverId, const QString& team, const QString& token, QObject* context,
                              std::function<void(bool)> done) = 0;
    virtual std::optional<QString> lastError() const = 0;
    virtual std::optional<QString> accessBlockType() const = 0;
    virtual std::optional<QString> accessBlockMessage() const = 0;
    virtual std::optional<QString> accessBlockDiscordCode() const = 0;

    // The changelog of a new version; without an update service: nothing to show.
    virtual void shouldShowChangelog(QObject* context, std::function<void(bool)> done);
    virtual void markVersionSeen() {}
};

}  // namespace kaleidra
