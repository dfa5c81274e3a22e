#pragma once

#include "ChatOutbox.h"
#include "DevConfig.h"
#include "RateLimiter.h"
#include "SceneCoordinator.h"

#include "core/common/Scheduler.h"

#include <QHash>

#include <deque>
#include <functional>

namespace kaleidra::devserver {

// Who hears what: scene lines, entornos and radio, with the per-user rate limit.
//
// Entornos go to the users of the addressed teams on the sender's game server
// ("TODOS": the seven service teams, never Civil). Radio: a channel belongs to one
// service ("policia": CNP, GC, PL; "bmb061pc": Bomberos, 061, PC; "dt": DT); a line
// reaches the users of those teams on the sender's game server, and the sender.
// Civilians have no radio.
class MessageRouter {
public:
    // Called only to refuse, with {"ok": false, "error", "message"}.
    using Refuse = std::function<void(json::OrderedJson)>;

    MessageRouter(const DevConfig& config, ChatOutbox& outbox, SceneCoordinator& scenes, Scheduler& scheduler);

    // "message:send": scope "scene" or "entorno".
    void message(const OnlineUser& from, const json::Json& payload, const Refuse& refuse);
    // "radio:send".
    void radio(const OnlineUser& from, const json::Json& payload, const Refuse& refuse);
    // The recent lines of the radio channel of the user's service, by channel.
    json::OrderedJson radioHistoryFor(const OnlineUser& user) const;
    void forget(const QString& userId);

    // One of the team labels a user may sign in with (any case).
    static bool isTeam(const QString& label);

private:
    bool allow(const OnlineUser& from, const QString& entornoKey);
    void sendEntorno(const OnlineUser& from, const QString& text, const json::Json& target, const QString& postal);
    std::optional<QString> checkedText(const json::Json& payload, const Refuse& refuse) const;

    struct LastEntorno {
        QString key;
        Scheduler::Duration at{0};
    };

    const DevConfig& config_;
    ChatOutbox& outbox_;
    SceneCoordinator& scenes_;
    Scheduler& scheduler_;
    RateLimiter limiter_;
    QHash<QString, LastEntorno> lastEntorno_;
    QHash<QString, std::deque<json::OrderedJson>> radioHistory_;  // "<server>/<channel>"
};

}  // namespace kaleidra::devserver
