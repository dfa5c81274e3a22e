/*
 * Implements the login page's backend by forwarding each call to one injected service. Session and
 * token calls go to SessionService, the server list to ServerService, the block check to
 * LaLigaBlockService, and connection state, authentication and access-block details to
 * NetworkController. Sign-in listeners are built new for each call around an OAuthCallbackServer
 * that reports tokens through the session's token notifier. Changelog calls use the hooks when
 * they are set and otherwise fall back to LoginBackend's own behaviour. The services are held by
 * reference, so they must outlive this object.
 */
#include "ServiceLoginBackend.h"

#include "core/account/LaLigaBlockService.h"
#include "core/account/OAuthCallbackServer.h"
#include "core/account/ServerService.h"
#include "core/account/SessionService.h"
#include "core/net/NetworkController.h"

namespace kaleidra {

namespace {
// Adapts OAuthCallbackServer to the SignInListener interface, so the login page can start and stop
// it without knowing its type.
class CallbackListener final : public SignInListener {
public:
    // The server receives the session's token notifier, the session and the scheduler as pointers,
    // so all three must outlive the listener.
    CallbackListener(SessionService& session, Scheduler& scheduler)
        : server_(&session.tokenReceivedNotifier(), &session, &scheduler) {}
    // Destroying the unique_ptr returned by newSignInListener stops the server even when the
    // caller never called stop().
    ~CallbackListener() override { server_.stop(); }
    bool startListening() override { return server_.startListening(); }
    void stop() override { server_.stop(); }

private:
    OAuthCallbackServer server_;
};
}  // namespace

ServiceLoginBackend::ServiceLoginBackend(SessionService& session, ServerService& servers, LaLigaBlockService& block,
                                         NetworkController& network, Scheduler& scheduler, UrlOpener browser,
                                         ChangelogHooks changelog)
    : session_(session),
      servers_(servers),
      block_(block),
      network_(network),
      scheduler_(scheduler),
      browser_(std::move(browser)),
      changelog_(std::move(changelog)) {}

void ServiceLoginBackend::checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done) {
    block_.checkForLaLigaBlock(context, std::move(done));
}

void ServiceLoginBackend::checkSession(QObject* context, std::function<void(std::optional<SessionUser>)> done) {
    session_.checkSession(context, std::move(done));
}

void ServiceLoginBackend::getToken(QObject* context, std::function<void(std::optional<QString>)> done) {
    session_.getToken(context, std::move(done));
}

void ServiceLoginBackend::clearToken() { session_.clearToken(); }

void ServiceLoginBackend::getServers(QObject* context, std::function<void(QList<Server>)> done) {
    servers_.getServers(context, std::move(done));
}

// Each call builds a new listener. The caller owns it, and releasing it stops its callback server.
std::unique_ptr<SignInListener> ServiceLoginBackend::newSignInListener() {
    return std::make_unique<CallbackListener>(session_, scheduler_);
}

// An empty UrlOpener yields false instead of being called, since calling an empty std::function
// throws std::bad_function_call.
bool ServiceLoginBackend::openBrowser(const QUrl& url) { return browser_ && browser_(url); }

LoginBackend::TokenNotifier& ServiceLoginBackend::tokenReceivedNotifier() {
    return session_.tokenReceivedNotifier();
}

bool ServiceLoginBackend::isConnected() const { return network_.isConnected(); }

void ServiceLoginBackend::authenticate(const QString& serverId, const QString& team, const QString& token,
                                       QObject* context, std::function<void(bool)> done) {
    network_.authenticate(serverId, team, token, context, std::move(done));
}

std::optional<QString> ServiceLoginBackend::lastError() const { return network_.lastError(); }
std::optional<QString> ServiceLoginBackend::accessBlockType() const { return network_.accessBlockType(); }
std::optional<QString> ServiceLoginBackend::accessBlockMessage() const { return network_.accessBlockMessage(); }
std::optional<QString> ServiceLoginBackend::accessBlockDiscordCode() const {
    return network_.accessBlockDiscordCode();
}

// A set hook replaces the base behaviour entirely. done is moved into exactly one of the two
// paths, never both.
void ServiceLoginBackend::shouldShowChangelog(QObject* context, std::function<void(bool)> done) {
    if (changelog_.shouldShowChangelog) {
        changelog_.shouldShowChangelog(context, std::move(done));
        return;
    }
    LoginBackend::shouldShowChangelog(context, std::move(done));
}

// The same choice as shouldShowChangelog: the hook if present, otherwise LoginBackend's version,
// with closed handed to only one of them.
void ServiceLoginBackend::showChangelogDialog(QWidget* anchor, std::function<void()> closed) {
    if (changelog_.showChangelogDialog) {
        changelog_.showChangelogDialog(anchor, std::move(closed));
        return;
    }
    LoginBackend::showChangelogDialog(anchor, std::move(closed));
}

// Unlike the two changelog calls above, there is no base fallback here: without a hook the call
// does nothing.
void ServiceLoginBackend::markVersionSeen() {
    if (changelog_.markVersionSeen) changelog_.markVersionSeen();
}

}  // namespace kaleidra
