#pragma once

#include "core/chat/AvatarDirectory.h"
#include "core/chat/ChatComposer.h"
#include "core/chat/ChatEnums.h"
#include "core/chat/ChatMarks.h"
#include "core/chat/ChatMessage.h"
#include "core/chat/ChatReports.h"
#include "core/chat/ChatToasts.h"
#include "core/chat/EntornoMessage.h"
#include "core/chat/IncomingChatRouter.h"
#include "core/chat/MessageStore.h"
#include "core/chat/OwnLines.h"
#include "core/chat/SceneFlow.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/voice/PushToTalk.h"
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
class HttpClient;
class NetworkController;
class NotificationSounds;
class SettingsChangedNotifier;
class SettingsService;
class VoiceService;

// Everything the overlay chat page shows, and the page's logic without any
// widget. It owns the message store and its parts: the composer
// (`ChatComposer`), the unread marks (`ChatMarks`), the routing of incoming
// lines (`IncomingChatRouter`), the scene flows and side panels (`SceneFlow`),
// avatars (`AvatarDirectory`), reports (`ChatReports`) and toasts
// (`ChatToasts`); it keeps the tabs, the current scene, voice mute, the
// moderation events and the notices itself. The page draws it on changed()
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
        // Reports and avatar lookups; none: reports fail with a toast, no avatars.
        HttpClient* http = nullptr;
        QString backendUrl;
        QString thumbnailsUrl;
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
    SceneFlow& scenes() { return scenes_; }
    ChatToasts& toasts() { return toasts_; }
    ChatReports& reports() { return reports_; }
    AvatarDirectory& avatars() { return avatars_; }
    const OwnLines& ownLines() const { return own_; }
    NetworkController& network() { return network_; }

    // ---- state ----
    const QString& username() const { return username_; }
    const QString& team() const { return team_; }
    const std::optional<QString>& currentSceneId() const { return view_.currentSceneId; }
    // The current scene's lines; an empty list (not stored) without a current scene.
    const MessageLines& currentMessages();
    ChatTab activeTab() const { return view_.activeTab; }
    bool collapsed() const { return view_.collapsed; }
    RadioChannel selectedRadioChannel() const { return selectedRadioChannel_; }
    bool sceneLocked() const { return sceneLocked_; }
    bool voiceMuted() const { return voiceMuted_; }
    // In push-to-talk the microphone follows the "ptt" key and the mute toggle does nothing.
    const PushToTalk& pushToTalk() const { return ptt_; }
    void pushToTalkEdge(bool pressed);
    // Re-reads the voice mode and the tail (start and every "settings_changed").
    void loadVoiceMode();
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
    // The radio tab's own send row: the text as typed on the selected channel;
    // false (nothing sent) for a blank text.
    bool sendRadio(const QString& text);
    // The entorno form's message: one send per team, in the audience's order.
    void submitEntorno(const EntornoMessage& entorno);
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
    // Panel placement after the settings were (re)loaded.
    void placementRequested();
    void kickedFromServer(const QString& reason);
    void banned(const BannedEvent& event);

private:
    bool isNearBottom() const { return nearBottom_ && nearBottom_(); }
    void setCurrentScene(const QString& sceneId);
    void appendSystemLine(const QString& sceneId, const QString& text);
    SceneFlow::Hooks sceneHooks();
    // After the router stored a line: redraw, and follow the end when the list was there.
    void stored(bool nearBottom);
    void subscribeToServer();
    void setVoiceOpen(bool open);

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
    OwnLines own_;
    ChatMarks marks_;
    ChatComposer composer_;
    IncomingChatRouter router_;
    ChatToasts toasts_;
    SceneFlow scenes_;
    ChatReports reports_;
    AvatarDirectory avatars_;
    RadioChannel selectedRadioChannel_ = RadioChannel::policia;
    bool sceneLocked_ = false;
    bool voiceMuted_ = true;
    PushToTalk ptt_;
    bool rateLimitShown_ = false;
    bool instantAnnouncement_ = false;
    bool announcementBanner_ = false;
    bool regionSuspended_ = false;

    Subscription settingsSubscription_;
    std::vector<Subscription> serverSubscriptions_;
    Scheduler::TimerId bannerTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId rateLimitTimer_ = Scheduler::kNoTimer;
    bool disposed_ = false;
};

}  // namespace kaleidra
