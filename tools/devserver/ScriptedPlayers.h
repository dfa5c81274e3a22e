#pragma once

#include "DevConfig.h"

#include "core/common/Scheduler.h"

#include <QObject>
#include <QSet>

namespace kaleidra::devserver {

class AccountDirectory;
class ChatHub;

// Seeded accounts that play along so a lone player sees every panel alive: they
// sign in on one game server and sit in scenes of their own, and every tick one
// of them acts towards each real player there: a line in the player's scene
// (once one of them is in it), a radio line or an entorno to the player's team,
// and, once per player, asking to join the player's scene. Off unless the
// configuration's "scriptedPlayers"."enabled" is true.
class ScriptedPlayers : public QObject {
    Q_OBJECT
public:
    ScriptedPlayers(const DevConfig& config, AccountDirectory& directory, ChatHub& hub, Scheduler& scheduler,
                    QObject* parent = nullptr);
    ~ScriptedPlayers() override;

    // Signs the players in and starts the ticks (does nothing when disabled).
    void start();
    // One round of actions now (the timer's work; tests call it directly).
    void tick();
    int playerCount() const { return static_cast<int>(ids_.size()); }

private:
    bool isScripted(const QString& userId) const { return ids_.contains(userId); }
    void act(const QString& realUserId);

    const DevConfig& config_;
    AccountDirectory& directory_;
    ChatHub& hub_;
    Scheduler& scheduler_;
    QStringList ids_;
    QSet<QString> askedToJoin_;
    QSet<QString> askedWhileLocked_;
    int step_ = 0;
    Scheduler::TimerId timer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra::devserver
