#include "core/chat/OverlayChatState.h"

#include "core/chat/SettingsChangedNotifier.h"
#include "core/chat/TeamVocabulary.h"
#include "core/common/Logger.h"
#include "core/net/NetworkController.h"
#include "core/settings/SettingsService.h"
#include "core/voice/NotificationSounds.h"
#include "core/voice/VoiceService.h"

namespace kaleidra {

OverlayChatState::OverlayChatState(Services services, Params params, QObject* parent)
    : QObject(parent),
      scheduler_(services.scheduler),
      network_(services.network),
      settings_(services.settings),
      voice_(services.voice),
      sounds_(services.sounds),
      notifier_(services.notifier),
      username_(std::move(params.username)),
      team_(std::move(params.team)),
      onSceneChanged_(std::move(params.onSceneChanged)),
      meActions_(SettingsService::defaultMeActions()),
      doActions_(SettingsService::defaultDoActions()) {
    for (const QString& key : params.themeTeams) entornoUnread_.insert(TeamVocabulary::normalized(key), false);
    for (RadioChannel channel : kAllRadioChannels) {
        radioUnread_.insert(channel, false);
        radioUnreadTeams_.insert(channel, {});
    }
}

OverlayChatState::~OverlayChatState() {
    dispose();
}

void OverlayChatState::start() {
    currentSceneId_ = network_.sceneId();
    if (currentSceneId_ && currentSceneId_->isEmpty()) currentSceneId_.reset();
    sceneLocked_ = false;

    auto& n = network_;
    auto& subs = serverSubscriptions_;
    subs.push_back(n.onSceneMemberJoined.subscribe(this, [this](const auto& e) { handleMemberJoined(e); }));
    subs.push_back(n.onSceneMemberLeft.subscribe(this, [this](const auto& e) { handleMemberLeft(e); }));
    subs.push_back(n.onSceneHistory.subscribe(this, [this](const auto& e) { handleSceneHistory(e); }));
    subs.push_back(n.onEntornoNew.subscribe(this, [this](const auto& e) { handleEntorno(e); }));
    subs.push_back(n.onRadioMessage.subscribe(this, [this](const auto& e) { handleRadioMessage(e); }));
    subs.push_back(n.onSceneMessage.subscribe(this, [this](const auto& e) { handleSceneMessage(e); }));
    subs.push_back(n.onBanned.subscribe(this, [this](const auto& e) { handleBanned(e); }));
    subs.push_back(n.onAdminAnnouncement.subscribe(this, [this](const auto& e) { handleAnnouncement(e); }));
    subs.push_back(n.onAnnouncementDismissed.subscribe(this, [this](const auto&) { handleAnnouncementDismissed(); }));
    subs.push_back(n.onUserKicked.subscribe(this, [this](const auto& e) { handleUserKicked(e); }));
    subs.push_back(n.onSceneLockChanged.subscribe(this, [this](const auto& e) { handleSceneLockChanged(e); }));
    subs.push_back(n.onRateLimited.subscribe(this, [this](const auto&) { handleRateLimited(); }));
    subs.push_back(n.onSceneMemberKicked.subscribe(this, [this](const auto& e) { handleMemberKicked(e); }));
    // Join requests and answers are drawn by the scene panels; they subscribe themselves.

    network_.requestUserList();
    connect(&network_, &NetworkController::changed, this, &OverlayChatState::changed);
    loadSettings();
    if (sounds_) sounds_->initialize();
    settingsSubscription_ = settingsChangedNotifier().listen(this, [this] { onSettingsChanged(); });
    if (currentSceneId_) connectVoiceChat(*currentSceneId_);
    syncTimer_ = scheduler_.periodic(kSyncInterval, this, [this] { emit syncTick(); });
    emit changed();
}

void OverlayChatState::dispose(const std::function<void()>& releaseViews) {
    if (disposed_) return;
    disposed_ = true;
    settingsSubscription_.cancel();
    if (releaseViews) releaseViews();
    serverSubscriptions_.clear();
    scheduler_.cancel(bannerTimer_);
    scheduler_.cancel(syncTimer_);
}

const QList<ChatMessage>& OverlayChatState::currentMessages() {
    static const QList<ChatMessage> kNone;
    if (!currentSceneId_) return kNone;
    return store_.list(*currentSceneId_);
}

bool OverlayChatState::radioUnread(RadioChannel channel) const {
    return radioUnread_.value(channel, false);
}

QStringList OverlayChatState::radioUnreadTeams(RadioChannel channel) const {
    return radioUnreadTeams_.value(channel);
}

RadioChannel OverlayChatState::channelForMyTeam() const {
    return TeamVocabulary::channelForTeam(team_);
}

bool OverlayChatState::tabMarked(ChatTab tab) const {
    switch (tab) {
    case ChatTab::escenas: return unreadScene_ >= 1 && collapsed_;
    case ChatTab::entornos:
        for (bool marked : entornoUnread_) {
            if (marked) return true;
        }
        return false;
    case ChatTab::radio: return !radioTabDots().isEmpty();
    }
    return false;
}

QStringList OverlayChatState::radioTabDots() const {
    const RadioChannel mine = channelForMyTeam();
    if (!radioUnread(mine)) return {};
    return radioUnreadTeams(mine);
}

void OverlayChatState::clearMarks(ChatTab tab) {
    switch (tab) {
    case ChatTab::escenas: unreadScene_ = 0; break;
    case ChatTab::entornos:
        for (auto it = entornoUnread_.begin(); it != entornoUnread_.end(); ++it) it.value() = false;
        break;
    case ChatTab::radio: {
        const RadioChannel mine = channelForMyTeam();
        radioUnread_[mine] = false;
        radioUnreadTeams_[mine].clear();
        break;
    }
    }
}

void OverlayChatState::setActiveTab(ChatTab tab) {
    if (tab != activeTab_) {
        activeTab_ = tab;
        clearMarks(tab);
    } else {
        collapsed_ = !collapsed_;
        if (collapsed_) {
            scheduleRegionUpdate();
            emit changed();
            return;
        }
        clearMarks(tab);
    }
    scheduleRegionUpdate();
    emit changed();
    emit jumpToEndRequested();
}

void OverlayChatState::selectRadioChannel(RadioChannel channel) {
    if (channel == selectedRadioChannel_) return;
    selectedRadioChannel_ = channel;
    emit changed();
}

void OverlayChatState::expand() {
    if (!collapsed_) return;
    collapsed_ = false;
    scheduleRegionUpdate();
    emit changed();
}

void OverlayChatState::setCurrentScene(const QString& sceneId) {
    currentSceneId_ = sceneId;
    store_.list(sceneId);
}

void OverlayChatState::toggleVoiceMute() {
    voiceMuted_ = !voiceMuted_;
    emit changed();
    if (!voice_) return;
    voice_->setMuted(voiceMuted_, this, [](const std::optional<QString>& error) {
        if (error) klog(QStringLiteral("[OverlayChatPage] Error setting mute: ") + *error);
    });
}

void OverlayChatState::toggleSceneLock() {
    // The padlock follows the server's "scene:lock_changed", not the request.
    network_.setSceneLock(!sceneLocked_, this, [](const RpcResult&) {});
}

void OverlayChatState::connectVoiceChat(const QString& sceneId) {
    if (!voice_) return;
    auto fail = [](const std::optional<QString>& error) {
        klog(QStringLiteral("[OverlayChatPage] Error connecting voice chat: ") + error.value_or(QString()));
    };
    voice_->initialize(this, [this, sceneId, fail](const std::optional<QString>& error) {
        if (error) return fail(error);
        voice_->joinRoom(sceneId, this, [this, fail](const std::optional<QString>& error) {
            if (error) return fail(error);
            voice_->setMuted(voiceMuted_, this, [fail](const std::optional<QString>& error) {
                if (error) fail(error);
            });
        });
    });
}

void OverlayChatState::leaveScene() {
    auto afterVoice = [this] {
        network_.leaveScene(this, [this](const RpcResult& result) {
            if (result.failed()) {
                klog(QStringLiteral("[OverlayChatPage] Error leaving scene: ") + result.failure);
                return;
            }
            // Only an answer naming the new scene means the user left the old one.
            const auto scene = network_.sceneId();
            if (!json::member(result.answer, {"sceneId"}) || !scene || scene->isEmpty()) return;
            setCurrentScene(*scene);
            sceneLocked_ = false;
            store_.append(*scene,
                          ChatMessage::system(QStringLiteral("Has salido de la escena y se ha creado una nueva para ti.")));
            connectVoiceChat(*scene);
            if (onSceneChanged_) onSceneChanged_(*scene);
            emit changed();
        });
    };
    if (voice_ && voice_->isConnected()) {
        voice_->leaveRoom(this, [afterVoice](const std::optional<QString>&) { afterVoice(); });
    } else {
        afterVoice();
    }
}

void OverlayChatState::switchTeam(std::function<void()> then) {
    auto rest = [this, then = std::move(then)] {
        voiceMuted_ = true;
        emit changed();
        network_.disconnect();
        network_.connect();
        if (then) then();
    };
    if (voice_ && voice_->isConnected()) {
        voice_->leaveRoom(this, [rest](const std::optional<QString>&) { rest(); });
    } else {
        rest();
    }
}

void OverlayChatState::withSuspendedRegionUpdates(const std::function<void()>& action) {
    if (regionSuspended_) {
        action();
        return;
    }
    regionSuspended_ = true;
    action();
    scheduler_.singleShot(kRegionSettle, this, [this] {
        regionSuspended_ = false;
        scheduleRegionUpdate();
    });
}

void OverlayChatState::scheduleRegionUpdate() {
    if (regionSuspended_ || instantAnnouncement_) return;
    emit regionUpdateRequested();
}

void OverlayChatState::handleRateLimited() {
    rateLimitShown_ = true;
    emit changed();
    // Each notice hides itself; an earlier one's end also hides a later one.
    scheduler_.singleShot(kRateLimitNotice, this, [this] {
        rateLimitShown_ = false;
        emit changed();
    });
}

void OverlayChatState::handleAnnouncement(const AdminAnnouncementEvent& event) {
    if (event.instant) {
        instantAnnouncement_ = true;
        emit interactiveRegionClearRequested();
        emit changed();
        return;
    }
    announcementBanner_ = true;
    scheduleRegionUpdate();
    scheduler_.cancel(bannerTimer_);
    bannerTimer_ = scheduler_.singleShot(kAnnouncementBanner, this, [this] {
        announcementBanner_ = false;
        scheduleRegionUpdate();
        emit changed();
    });
    emit changed();
}

void OverlayChatState::handleAnnouncementDismissed() {
    if (!instantAnnouncement_ && !announcementBanner_) return;
    instantAnnouncement_ = false;
    announcementBanner_ = false;
    scheduler_.cancel(bannerTimer_);
    emit changed();
    scheduleRegionUpdate();
}

}  // namespace kaleidra
