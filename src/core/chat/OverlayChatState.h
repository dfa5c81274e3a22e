#pragma once

#include "core/chat/ChatComposer.h"
#include "core/chat/ChatEnums.h"
#include "core/chat/ChatMarks.h"
#include "core/chat/ChatMessage.h"
#include "core/chat/IncomingChatRouter.h"
#include "core/chat/MessageStore.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/net/ServerEvents.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kaleidra {

class DesktopNotifier;
class NetworkController;
class NotificationSounds;
class SettingsChangedNotifier;
class SettingsService;
class VoiceService;

// Everything the overlay chat page shows, and the page's logic without any
// widget. It owns the message store and three parts: the composer
// (`ChatComposer`), the unread marks (`ChatMarks`) and the routing of incoming
// lines (`IncomingChatRouter`); it keeps the tabs, the current scene, voice mute,
// the moderation events and the notices itself. The page draws it on changed()
// and carries out the requests it signals.
//
// Callbacks (server events, timers, voice steps) are bound to this object, so
// none runs once it is destroyed.
class OverlayChatState final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Scheduler& scheduler;
        NetworkController& network;
        SettingsService* settings = nullptr;
        VoiceService* voice = nullptr;
        NotificationSounds* sounds = nullptr;
        DesktopNotifier* notifier = nullptr;
        // The /me and /do lists sent by the settings window; none: the stored lists only.
        SettingsChangedNotifier* settingsChanged = nullptr;
    };
    struct Params {
        QString username;
        QString team;
        std::function<void(const QString& sceneId)> onSceneChanged;
        // Team codes of the active theme's colour table: the entorno marks start with these.
        QStringList themeTeams;
    };
    using PlaceholderForm = ChatComposer::PlaceholderForm;

    static constexpr Scheduler::Duration kRateLimitNotice{2'000};
    static constexpr Scheduler::Duration kRegionSettle{120};
    static constexpr Scheduler::Duration kAnnouncementBanner{15'000};
    static constexpr Scheduler::Duration kSyncInterval{500};

    OverlayChatState(Services services, Params params, QObject* parent = nullptr);
    ~OverlayChatState() override;

    // Subscribes to the server and settings, asks for the user list, loads the
    // action lists, prepares sounds and joins the current scene's voice room.
    void start();

    // Stops everything, in this order: the settings listener, then what the views
    // release (`releaseViews`), the server subscriptions, the timers. The
    // destructor does it when nobody did before.
    void dispose(const std::function<void()>& releaseViews = {});

    // Whether the shown list is scrolled to (near) its end; without a view, false.
    void setNearBottomProbe(std::function<bool()> probe) { nearBottom_ = std::move(probe); }

    // ---- parts ----
    ChatComposer& composer() { return composer_; }
    const ChatMarks& marks() const { return marks_; }
    MessageStore& store() { return store_; }

    // ---- state ----
    const QString& username() const { return username_; }
    const QString& team() const { return team_; }
    const std::optional<QString>& currentSceneId() const { return view_.currentSceneId; }
    // The current scene's lines; an empty list (not stored) without a current scene.
    const QList<ChatMessage>& currentMessages();
    ChatTab activeTab() const { return view_.activeTab; }
    bool collapsed() const { return view_.collapsed; }
    RadioChannel selectedRadioChannel() const { return selectedRadioChannel_; }
    bool sceneLocked() const { return sceneLocked_; }
    bool voiceMuted() const { return voiceMuted_; }
    bool rateLimitShown() const { return rateLimitShown_; }
    bool instantAnnouncement() const { return instantAnnouncement_; }
    bool announcementBanner() const { return announcementBanner_; }
    bool regionSuspended() const { return regionSuspended_; }
    RadioChannel channelForMyTeam() const;
    // The tab's mark as the header shows it.
    bool tabMarked(ChatTab tab) const { return marks_.tabMarked(tab, view_.collapsed); }

    // ---- sending and settings ----
    // The composer's line, sent on the active tab's channel.
    void sendMessage(const QString& text);
    void loadSettings();
    void onSettingsChanged();

    // ---- header and tabs ----
    void setActiveTab(ChatTab tab);
    void selectRadioChannel(RadioChannel channel);
    // The user menu opens on an expanded panel.
    void expand();
    void toggleVoiceMute();
    void toggleSceneLock();
    void leaveScene();
    // Leaves the voice room (waiting for it), mutes, and restarts the server
    // connection; then runs `then`.
    void switchTeam(std::function<void()> then);

    // ---- incoming traffic ----
    void handleSceneMessage(const SceneMessageEvent& event);
    void handleRadioMessage(const RadioMessageEvent& event);
    void handleEntorno(const EntornoEvent& event);
    void handleSceneHistory(const QList<SceneHistoryItem>& items);
    void handleMemberJoined(const SceneMemberEvent& event);
    void handleMemberLeft(const SceneMemberEvent& event);
    void handleMemberKicked(const SceneMemberKickedEvent& event);
    void handleUserKicked(const KickedEvent& event);
    void handleBanned(const BannedEvent& event);
    void handleSceneLockChanged(const SceneLockChangedEvent& event);
    void handleRateLimited();
    void handleAnnouncement(const AdminAnnouncementEvent& event);
    void handleAnnouncementDismissed();

    // Runs `action` with region updates held back until 120 ms after it.
    void withSuspendedRegionUpdates(const std::function<void()>& action);
    void scheduleRegionUpdate();
    void connectVoiceChat(const QString& sceneId);

signals:
    void changed();
    // Jump the shown list to its end after the next frame.
    void jumpToEndRequested();
    // Set the composer's text (caret at the end).
    void composerTextRequested(const QString& text);
    void focusRequested();
    void placeholderFormChanged();
    void regionUpdateRequested();
    void interactiveRegionClearRequested();
    void syncTick();
    // Panel placement after the settings were (re)loaded.
    void placementRequested();
    void kickedFromServer(const QString& reason);
    void banned(const BannedEvent& event);

private:
    bool isNearBottom() const { return nearBottom_ && nearBottom_(); }
    void setCurrentScene(const QString& sceneId);
    // After the router stored a line: redraw, and follow the end when the list was there.
    void stored(bool nearBottom);
    void subscribeToServer();

    Scheduler& scheduler_;
    NetworkController& network_;
    SettingsService* settings_;
    VoiceService* voice_;
    NotificationSounds* sounds_;
    SettingsChangedNotifier* settingsChanged_;
    QString username_;
    QString team_;
    std::function<void(const QString&)> onSceneChanged_;
    std::function<bool()> nearBottom_;

    MessageStore store_;
    ChatView view_;
    ChatMarks marks_;
    ChatComposer composer_;
    IncomingChatRouter router_;
    RadioChannel selectedRadioChannel_ = RadioChannel::policia;
    bool sceneLocked_ = false;
    bool voiceMuted_ = true;
    bool rateLimitShown_ = false;
    bool instantAnnouncement_ = false;
    bool announcementBanner_ = false;
    bool regionSuspended_ = false;

    Subscription settingsSubscription_;
    std::vector<Subscription> serverSubscriptions_;
    Scheduler::TimerId bannerTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId syncTimer_ = Scheduler::kNoTimer;
    bool disposed_ = false;
};

}  // namespace kaleidra
