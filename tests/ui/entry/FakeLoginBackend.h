/*
 * Stands in for the login page's backend with a fixed script: public fields pick each answer ahead
 * of time, and counters and lists record what the page asked for. Asynchronous answers go through
 * later(), which queues the callback on the context's event loop, so the page sees them only after
 * the current call returns. With autoAnswer off, block and session checks are stored in
 * pendingBlock and pendingSession until the test invokes them. refuse() switches the script to a
 * failed authentication, with or without block details.
 */
#pragma once

#include "ui/entry/LoginBackend.h"

#include <QPointer>
#include <QUrl>

#include <deque>

namespace kaleidra::test {

// A scripted backend for the login page. Answers are queued to the event loop
// like the real services'; with `autoAnswer` off, the block and session checks
// wait until the test answers them.
class FakeLoginBackend : public LoginBackend {
public:
    // Counts its own start, stop and destruction on the owner, so the owner must outlive every
    // listener it hands out.
    struct Listener : SignInListener {
        FakeLoginBackend* owner;
        explicit Listener(FakeLoginBackend* o) : owner(o) {}
        ~Listener() override { ++owner->listenersDeleted; }
        bool startListening() override {
            ++owner->listenersStarted;
            // A test sets listenerStarts to false to make starting fail.
            return owner->listenerStarts;
        }
        void stop() override { ++owner->listenersStopped; }
    };

    // scripted answers
    bool autoAnswer = true;
    LaLigaBlockResult block;
    std::optional<SessionUser> user;
    // Answered by getToken until clearToken resets it, after which getToken answers nullopt.
    std::optional<QString> token = QStringLiteral("tok-123");
    QList<Server> servers;
    bool listenerStarts = true;
    bool browserOpens = true;
    bool connected = true;
    bool authResult = true;
    std::optional<QString> lastErrorValue;
    std::optional<QString> blockType;
    std::optional<QString> blockMessage;
    std::optional<QString> blockDiscord;
    bool changelog = false;

    // what happened
    int blockChecks = 0;
    int sessionChecks = 0;
    int serverLoads = 0;
    int tokenClears = 0;
    int listenersStarted = 0;
    int listenersStopped = 0;
    int listenersDeleted = 0;
    int changelogsShown = 0;
    int versionsMarkedSeen = 0;
    int leftFullScreen = 0;
    int minimized = 0;
    int restored = 0;
    QList<QUrl> browserUrls;
    struct AuthCall {
        QString serverId, team, token;
    };
    QList<AuthCall> authCalls;
    TokenNotifier notifier{std::nullopt};

    // Nothing here drains these queues; the test calls front() with a result and pops it. A stored
    // callback whose context has been destroyed does nothing.
    std::deque<std::function<void(LaLigaBlockResult)>> pendingBlock;
    std::deque<std::function<void(std::optional<SessionUser>)>> pendingSession;

    template <typename F>
    static void later(QObject* context, F f) {
        // If the context is deleted before the queued call runs, the guard is null and f is
        // dropped instead of running against a dead object.
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            context, [guard, f = std::move(f)]() mutable {
                if (guard) f();
            },
            Qt::QueuedConnection);
    }

    void checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done) override {
        ++blockChecks;
        if (!autoAnswer) {
            QPointer<QObject> guard(context);
            pendingBlock.push_back([guard, done](LaLigaBlockResult r) {
                if (guard) done(r);
            });
            return;
        }
        // The init capture copies block now, so changing block afterwards does not alter an answer
        // already queued; the same holds for every later() call below.
        later(context, [done, r = block] { done(r); });
    }
    void checkSession(QObject* context, std::function<void(std::optional<SessionUser>)> done) override {
        ++sessionChecks;
        if (!autoAnswer) {
            QPointer<QObject> guard(context);
            pendingSession.push_back([guard, done](std::optional<SessionUser> u) {
                if (guard) done(u);
            });
            return;
        }
        later(context, [done, u = user] { done(u); });
    }
    void getToken(QObject* context, std::function<void(std::optional<QString>)> done) override {
        later(context, [done, t = token] { done(t); });
    }
    void clearToken() override {
        ++tokenClears;
        // Also changes later answers: the next getToken call delivers nullopt.
        token.reset();
    }
    void getServers(QObject* context, std::function<void(QList<Server>)> done) override {
        ++serverLoads;
        later(context, [done, s = servers] { done(s); });
    }
    // Each call makes a fresh Listener that points back at this fake.
    std::unique_ptr<SignInListener> newSignInListener() override { return std::make_unique<Listener>(this); }
    bool openBrowser(const QUrl& url) override {
        browserUrls.append(url);
        return browserOpens;
    }
    TokenNotifier& tokenReceivedNotifier() override { return notifier; }
    bool isConnected() const override { return connected; }
    void authenticate(const QString& serverId, const QString& team, const QString& t, QObject* context,
                      std::function<void(bool)> done) override {
        authCalls.append({serverId, team, t});
        // Records the arguments before queuing, so authCalls is filled even if the context dies
        // before the answer arrives.
        later(context, [done, r = authResult] { done(r); });
    }
    std::optional<QString> lastError() const override { return lastErrorValue; }
    std::optional<QString> accessBlockType() const override { return blockType; }
    std::optional<QString> accessBlockMessage() const override { return blockMessage; }
    std::optional<QString> accessBlockDiscordCode() const override { return blockDiscord; }
    void shouldShowChangelog(QObject* context, std::function<void(bool)> done) override {
        later(context, [done, c = changelog] { done(c); });
    }
    void showChangelogDialog(QWidget*, std::function<void()> closed) override {
        ++changelogsShown;
        // Unlike the other answers, closed runs synchronously, inside the call.
        closed();
    }
    void markVersionSeen() override { ++versionsMarkedSeen; }
    void leaveFullScreenAndAlwaysOnTop(QWidget*) override { ++leftFullScreen; }
    void minimizeWindow(QWidget*) override { ++minimized; }
    void restoreWindow(QWidget*) override { ++restored; }

    // Refusal by the server, as NetworkController records it.
    void refuse(const QString& code, std::optional<QString> message = {}, std::optional<QString> discord = {}) {
        // Any later authenticate call now answers false until authResult is set back.
        authResult = false;
        lastErrorValue = code;
        const bool isBlock = code == QLatin1String("banned_global") || code == QLatin1String("banned_server") ||
                             code == QLatin1String("not_in_game");
        // For example, refuse("banned_server", msg, code) sets blockType to "banned_server" and
        // keeps msg and code; any other code clears all three block fields, leaving only
        // lastErrorValue.
        blockType = isBlock ? std::optional(code) : std::nullopt;
        blockMessage = isBlock ? message : std::nullopt;
        blockDiscord = isBlock ? discord : std::nullopt;
    }
};

// The last two arguments default to not favourite and zero connected.
inline Server server(const QString& id, const QString& name, const QString& description, bool favourite = false,
                     qint64 connected = 0) {
    Server s;
    s.id = id;
    s.name = name;
    s.description = description;
    s.favourite = favourite;
    s.connected = connected;
    return s;
}

inline SessionUser sessionUser(const QString& name, std::optional<QString> email = {}) {
    SessionUser u;
    u.name = name;
    u.email = std::move(email);
    return u;
}

}  // namespace kaleidra::test
