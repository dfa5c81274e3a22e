#pragma once

#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/net/ServerEvents.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kaleidra {

class NetworkController;
class NotificationSounds;
class OwnLines;

// The scene flows of the chat page: joining another scene by its owner's name,
// the owner's join-request popup with its 7-second automatic refusal, the
// requester's outcome, expelling a member, and which side panel (scene list or
// members) is open with the scene list's search and team filter.
//
// What belongs to the page as a whole (the current scene, its lines, the voice
// room) is reached through `Hooks`.
class SceneFlow final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<QString>()> currentScene;
        // Makes `sceneId` the current scene (its list created when missing).
        std::function<void(const QString& sceneId)> adoptScene;
        std::function<void(const QString& sceneId, const QString& text)> appendSystemLine;
        std::function<void()> leaveScene;
        std::function<void(const QString& sceneId)> connectVoice;
        std::function<void(const QString& sceneId)> sceneChanged;
        std::function<bool()> voiceConnected;
        std::function<bool()> voiceMuted;
        std::function<bool()> sceneLocked;
    };
    struct JoinRequestPopup {
        bool shown = false;
        QString requester;
        std::optional<QString> requestId;
    };
    struct OutcomePopup {
        bool shown = false;
        QString text;
    };

    static constexpr Scheduler::Duration kAutoReject{7'000};
    static constexpr Scheduler::Duration kOutcomeAfterAnswer{1'000};
    static constexpr Scheduler::Duration kOutcomeAfterJoin{2'000};

    SceneFlow(Scheduler& scheduler, NetworkController& network, const OwnLines& own, NotificationSounds* sounds,
              Hooks hooks, QObject* parent = nullptr);
    ~SceneFlow() override;

    void start();
    void stop();

    // `_isSceneOwner`: owner of the current scene, or of no listed scene at all.
    bool isSceneOwner() const;
    const JoinRequestPopup& joinRequest() const { return request_; }
    const OutcomePopup& outcome() const { return outcome_; }

    // `_joinScene`: the user's own name leaves the current scene instead.
    void joinScene(const QString& ownerUsername);
    // `_respondJoin`: answers the held request once; without one nothing happens.
    void respondJoin(bool accepted);
    void kickMember(const QString& userId, const QString& username);
    void handleJoinRequest(const SceneJoinRequestEvent& event);
    void handleJoinResponse(const SceneJoinResponseEvent& event);
    // The current scene changed: a pending request for the old one is dropped unanswered.
    void currentSceneChanged();

    // ---- side panels ----
    bool sceneListShown() const { return sceneListShown_; }
    bool membersShown() const { return membersShown_; }
    const QString& search() const { return search_; }
    const QString& filterTeam() const { return filterTeam_; }
    void showSceneList();
    void showMembers();
    // The close buttons; the scene list's also clears the search and the filter.
    void closeSceneList();
    void closeMembers();
    void setSearch(const QString& text);
    // A chip: "" is "Todos"; the selected team's chip again clears the filter.
    void tapChip(const QString& team);
    // A scene row: clears the search and the filter, closes the list and joins.
    void chooseScene(const QString& ownerUsername);

signals:
    void changed();

private:
    void showOutcome(const QString& text, Scheduler::Duration hideAfter);
    void hideRequestPopup();

    Scheduler& scheduler_;
    NetworkController& network_;
    const OwnLines& own_;
    NotificationSounds* sounds_;
    Hooks hooks_;
    JoinRequestPopup request_;
    OutcomePopup outcome_;
    Scheduler::TimerId rejectTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId outcomeTimer_ = Scheduler::kNoTimer;
    bool sceneListShown_ = false;
    bool membersShown_ = false;
    QString search_;
    QString filterTeam_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kaleidra
