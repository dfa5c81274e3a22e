/*
 * Signs seed accounts in as scripted users on one game server, then on a periodic timer makes one
 * of them act towards each real user there, through the hub's scenes and router. start() fills
 * ids_, which tick() and act() use to tell scripted users from real ones. step_ picks both the
 * acting player and the action, and the two sets keep join requests to once per real user.
 */
#include "ScriptedPlayers.h"

#include "AccountDirectory.h"
#include "ChatHub.h"

#include "core/common/Logger.h"

#include <QDateTime>

namespace kaleidra::devserver {

using json::Json;
using json::toStd;

namespace {
// Each list is indexed by step_ / 3, so it moves to its next line only every third tick and wraps
// around at the end.
const QStringList kSceneLines{
    QStringLiteral("/me se acerca con cuidado"), QStringLiteral("¿Alguien ha visto el coche rojo?"),
    QStringLiteral("/do Se oyen sirenas a lo lejos."), QStringLiteral("Os espero en la plaza.")};
const QStringList kRadioLines{QStringLiteral("10-4, en camino"), QStringLiteral("Unidad disponible en la zona norte"),
                              QStringLiteral("Necesito apoyo en la postal 210")};
const QStringList kEntornos{QStringLiteral("Humo saliendo de un edificio en postal 118"),
                            QStringLiteral("Accidente con heridos en postal 305"),
                            QStringLiteral("Persona armada vista en postal 212")};

// The team is upper-cased, so codes match in any case; every team not named here gets the
// "policia" channel.
QString channelFor(const QString& team) {
    const QString t = team.toUpper();
    if (t == QLatin1String("BOMBEROS") || t == QLatin1String("061") || t == QLatin1String("PC")) return "bmb061pc";
    if (t == QLatin1String("DT")) return "dt";
    return "policia";
}
}  // namespace

ScriptedPlayers::ScriptedPlayers(const DevConfig& config, AccountDirectory& directory, ChatHub& hub,
                                 Scheduler& scheduler, QObject* parent)
    : QObject(parent), config_(config), directory_(directory), hub_(hub), scheduler_(scheduler) {}

ScriptedPlayers::~ScriptedPlayers() {
    // Stops the periodic tick bound to this object; timer_ is still kNoTimer if start() scheduled
    // none.
    scheduler_.cancel(timer_);
}

void ScriptedPlayers::start() {
    if (!config_.scriptedPlayers) return;
    for (const ScriptedPlayerSeed& seed : config_.scriptedSeats) {
        const AccountSeed* account = directory_.find(seed.account);
        // Unknown accounts, and accounts someone has already signed in with, are skipped and never
        // enter ids_.
        if (!account || hub_.isOnline(account->id)) continue;
        hub_.addScriptedUser(OnlineUser{account->id, account->username, seed.team, config_.scriptedServer,
                                        account->robloxId});
        ids_.append(account->id);
    }
    // Two of them share a scene, so the list shows a scene with members.
    if (ids_.size() >= 3) {
        const OnlineUser* owner = hub_.onlineUser(ids_[0]);
        if (owner) hub_.scenes().join(ids_[2], Json{{"ownerUsername", toStd(owner->username)}}, [](auto) {});
    }
    klog(QStringLiteral("[DevServer] %1 scripted players on %2").arg(ids_.size()).arg(config_.scriptedServer));
    // The period has a floor of one second: a configured 200 ms becomes 1000 ms.
    timer_ = scheduler_.periodic(std::chrono::milliseconds(std::max(1000, config_.scriptedIntervalMs)), this,
                                 [this] { tick(); });
}

void ScriptedPlayers::tick() {
    for (const OnlineUser* user : hub_.usersOn(config_.scriptedServer)) {
        if (!isScripted(user->id)) act(user->id);
    }
    ++step_;
}

void ScriptedPlayers::act(const QString& realUserId) {
    QStringList present;
    for (const QString& id : ids_) {
        // Only those the hub still holds as scripted seats can act, so a removed one drops out of
        // the rotation.
        if (hub_.isScriptedSeat(id)) present.append(id);
    }
    if (present.isEmpty()) return;
    const OnlineUser* real = hub_.onlineUser(realUserId);
    if (!real) return;
    // Round-robin by step: with three present, step 4 picks present[1].
    const OnlineUser* bot = hub_.onlineUser(present[step_ % present.size()]);
    if (!bot) return;
    const QString realScene = hub_.scenes().sceneIdOf(realUserId);

    if (!askedToJoin_.contains(realUserId)) {
        // The player is marked before the request, so they are asked only once even if it is
        // refused or times out; this tick does nothing else for them.
        askedToJoin_.insert(realUserId);
        hub_.scenes().join(bot->id, Json{{"ownerUsername", toStd(real->username)}}, [](auto) {});
        return;
    }
    // Whoever came in at once before, a locked scene gets one request too, so the
    // player sees the owner's popup.
    if (!askedWhileLocked_.contains(realUserId) && hub_.scenes().isLocked(realScene)) {
        // The first scripted player not already in the scene asks. When all of them are inside,
        // nothing is marked and the check repeats next tick.
        for (const QString& id : present) {
            if (hub_.scenes().sceneIdOf(id) == realScene) continue;
            askedWhileLocked_.insert(realUserId);
            hub_.scenes().join(id, Json{{"ownerUsername", toStd(real->username)}}, [](auto) {});
            return;
        }
    }
    // Example: step 5 gives 5 % 3 = 2, an entorno, using line (5 / 3) % 3 = 1 of kEntornos.
    switch (step_ % 3) {
    case 0: {
        // Whoever of them is in the player's scene talks there.
        for (const QString& id : present) {
            // The speaker is whichever scripted player is in the scene, not necessarily bot. With
            // none there, case 0 falls through to a radio line.
            if (hub_.scenes().sceneIdOf(id) == realScene) {
                if (const OnlineUser* speaker = hub_.onlineUser(id)) {
                    hub_.scenes().sceneLine(*speaker, kSceneLines[(step_ / 3) % kSceneLines.size()],
                                            QDateTime::currentMSecsSinceEpoch());
                }
                return;
            }
        }
        [[fallthrough]];
    }
    case 1:
        hub_.router().radio(*bot, Json{{"channel", toStd(channelFor(real->team))},
                                       {"text", toStd(kRadioLines[(step_ / 3) % kRadioLines.size()])}},
                            [](auto) {});
        return;
    default: {
        const QString text = kEntornos[(step_ / 3) % kEntornos.size()];
        // The postal is the text's last word, e.g. "118" for the first entorno.
        const QString postal = text.section(QLatin1Char(' '), -1);
        hub_.router().message(*bot, Json{{"scope", "entorno"}, {"text", toStd(text)},
                                         {"meta", {{"targetTeam", toStd(real->team.toUpper())}, {"postal", toStd(postal)}}}},
                              [](auto) {});
        return;
    }
    }
}

}  // namespace kaleidra::devserver
