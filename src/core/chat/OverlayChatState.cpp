/*
 * Wires the chat page's parts together and holds the page's logic. The constructor builds the
 * parts with callbacks back into this object and forwards their change signals; start() reads the
 * current scene and joins its voice room; dispose() tears down listeners, subscriptions and timers
 * once. Tabs, collapse, mute and notices are plain fields that each handler updates before
 * emitting changed(). Region updates go through scheduleRegionUpdate(), which holds them back
 * during a suspended change or an instant announcement. Voice steps run as nested callbacks, and
 * each one logs its error and ends the chain.
 */
#include "core/chat/OverlayChatState.h"

#include "core/chat/SettingsChangedNotifier.h"
#include "core/chat/TeamVocabulary.h"
#include "core/common/Logger.h"
#include "core/net/NetworkController.h"
#include "core/settings/SettingsService.h"
#include "core/voice/NotificationSounds.h"
#include "core/voice/VoiceService.h"

namespace kaleidra {

// Members are built in declaration order, so store_, view_, own_ and marks_ exist before router_,
// scenes_ and reports_, which take them. The reports part asks for context through a lambda, which
// takes the last ChatReports::kContextLines lines of the current scene at the moment a report is
// made.
OverlayChatState::OverlayChatState(Services services, Params params, QObject* parent)
    : QObject(parent),
      scheduler_(services.scheduler),
      network_(services.network),
      settings_(services.settings),
      voice_(services.voice),
      sounds_(services.sounds),
      settingsChanged_(services.settingsChanged),
      username_(std::move(params.username)),
      team_(std::move(params.team)),
      onSceneChanged_(std::move(params.onSceneChanged)),
      own_(username_, network_),
      marks_(team_, params.themeTeams),
      composer_([this](const std::function<void()>& change) { withSuspendedRegionUpdates(change); }),
      router_(store_, marks_, view_, team_,
              [this](const QString& name, const QString& id) { return own_.isOwn(name, id); }, services.sounds,
              services.notifier),
      toasts_(services.scheduler),
      scenes_(services.scheduler, services.network, own_, services.sounds, sceneHooks()),
      reports_(services.http, services.network, services.backendUrl, toasts_, own_,
               [this] { return currentMessages().tail(ChatReports::kContextLines); }),
      avatars_(services.http, services.thumbnailsUrl),
      ptt_(services.scheduler, [this](bool open) { setVoiceOpen(open); }) {
    // Each part's changed() is re-emitted as this object's changed(), so the page redraws from one
    // signal.
    connect(&ptt_, &PushToTalk::changed, this, &OverlayChatState::changed);
    // Default /me and /do lists, kept until loadSettings() reads the stored ones.
    composer_.setActions(SettingsService::defaultMeActions(), SettingsService::defaultDoActions());
    connect(&composer_, &ChatComposer::changed, this, &OverlayChatState::changed);
    connect(&composer_, &ChatComposer::composerTextRequested, this, &OverlayChatState::composerTextRequested);
    connect(&composer_, &ChatComposer::focusRequested, this, &OverlayChatState::focusRequested);
    connect(&composer_, &ChatComposer::placeholderFormChanged, this, &OverlayChatState::placeholderFormChanged);
    // A submitted composer line goes straight to sendMessage.
    connect(&composer_, &ChatComposer::lineSubmitted, this, &OverlayChatState::sendMessage);
    // The string-based SIGNAL form lets one loop over QObject pointers connect all four parts; Qt
    // checks these connections only at run time.
    for (QObject* part : std::initializer_list<QObject*>{&toasts_, &scenes_, &reports_, &avatars_}) {
        connect(part, SIGNAL(changed()), this, SIGNAL(changed()));
    }
}

// Gives SceneFlow this object's scene, voice and lock state through callbacks, so each call reads
// the current value.
SceneFlow::Hooks OverlayChatState::sceneHooks() {
    SceneFlow::Hooks hooks;
    hooks.currentScene = [this] { return view_.currentSceneId; };
    // Adopting a scene switches to it through setCurrentScene and then redraws.
    hooks.adoptScene = [this](const QString& sceneId) {
        setCurrentScene(sceneId);
        emit changed();
    };
    hooks.appendSystemLine = [this](const QString& sceneId, const QString& text) { appendSystemLine(sceneId, text); };
    hooks.leaveScene = [this] { leaveScene(); };
    hooks.connectVoice = [this](const QString& sceneId) { connectVoiceChat(sceneId); };
    hooks.sceneChanged = [this](const QString& sceneId) {
        if (onSceneChanged_) onSceneChanged_(sceneId);
    };
    // With no voice service, voice counts as not connected.
    hooks.voiceConnected = [this] { return voice_ && voice_->isConnected(); };
    hooks.voiceMuted = [this] { return voiceMuted_; };
    hooks.sceneLocked = [this] { return sceneLocked_; };
    return hooks;
}

// The scene's list is created if it is new; the store's appended signal fires before this redraw.
void OverlayChatState::appendSystemLine(const QString& sceneId, const QString& text) {
    store_.append(sceneId, ChatMessage::system(text));
    emit changed();
}

// dispose() is called without releaseViews; the disposed_ guard makes this a no-op when it already
// ran.
OverlayChatState::~OverlayChatState() {
    dispose();
}

void OverlayChatState::start() {
    view_.currentSceneId = network_.sceneId();
    // An empty scene id from the network counts as no scene, so currentMessages() returns the
    // empty list and no voice room is joined.
    if (view_.currentSceneId && view_.currentSceneId->isEmpty()) view_.currentSceneId.reset();
    sceneLocked_ = false;

    subscribeToServer();
    scenes_.start();
    network_.requestUserList();
    connect(&network_, &NetworkController::changed, this, &OverlayChatState::changed);
    loadSettings();
    if (sounds_) sounds_->initialize();
    if (settingsChanged_) settingsSubscription_ = settingsChanged_->listen(this, [this] { onSettingsChanged(); });
    // A voice room is joined here only when a scene is known.
    if (view_.currentSceneId) connectVoiceChat(*view_.currentSceneId);
    // The page's 500 ms viewport sync is the placement's own timer (OverlayPlacement::start).
    emit changed();
}

// disposed_ turns every later call, the destructor's included, into a no-op, so releaseViews runs
// at most once. Push-to-talk is reset before the views are released, and the scene flow stops
// after the server subscriptions are dropped.
void OverlayChatState::dispose(const std::function<void()>& releaseViews) {
    if (disposed_) return;
    disposed_ = true;
    settingsSubscription_.cancel();
    ptt_.reset();
    if (releaseViews) releaseViews();
    serverSubscriptions_.clear();
    scenes_.stop();
    scheduler_.cancel(bannerTimer_);
    scheduler_.cancel(rateLimitTimer_);
}

// A function-local static empty list is returned when no scene is current, so callers always get a
// valid reference. Looking up a scene creates its list in the store.
const MessageLines& OverlayChatState::currentMessages() {
    static const MessageLines kNone;
    if (!view_.currentSceneId) return kNone;
    return store_.list(*view_.currentSceneId);
}

RadioChannel OverlayChatState::channelForMyTeam() const {
    return TeamVocabulary::channelForTeam(team_);
}

// Picking another tab switches to it and clears its marks. Picking the active tab again toggles
// collapse. Collapsing returns early, so the marks stay and no jump to the end is requested;
// expanding clears the tab's marks and jumps like a switch.
void OverlayChatState::setActiveTab(ChatTab tab) {
    if (tab != view_.activeTab) {
        view_.activeTab = tab;
        marks_.clear(tab);
    } else {
        view_.collapsed = !view_.collapsed;
        if (view_.collapsed) {
            scheduleRegionUpdate();
            emit changed();
            return;
        }
        marks_.clear(tab);
    }
    scheduleRegionUpdate();
    emit changed();
    emit jumpToEndRequested();
}

void OverlayChatState::selectRadioChannel(RadioChannel channel) {
    // Redraws only on a real change.
    if (channel == selectedRadioChannel_) return;
    selectedRadioChannel_ = channel;
    emit changed();
}

void OverlayChatState::expand() {
    // Does nothing when the panel is already expanded.
    if (!view_.collapsed) return;
    view_.collapsed = false;
    scheduleRegionUpdate();
    emit changed();
}

void OverlayChatState::setCurrentScene(const QString& sceneId) {
    // Comparing the optional id with the new id counts both none-to-scene and scene-to-other-scene
    // as moves; SceneFlow is told only on a move.
    const bool moved = view_.currentSceneId != sceneId;
    view_.currentSceneId = sceneId;
    // Creates the scene's empty list so it exists before any line arrives.
    store_.list(sceneId);
    if (moved) scenes_.currentSceneChanged();
}

void OverlayChatState::toggleVoiceMute() {
    // In push-to-talk the key owns the microphone, so the toggle is ignored. Otherwise a muted
    // microphone opens (setVoiceOpen(true)) and an open one closes.
    if (ptt_.active()) return;
    setVoiceOpen(voiceMuted_);
}

void OverlayChatState::setVoiceOpen(bool open) {
    // The flag and the redraw change before the voice service answers, so the button updates at
    // once. A failure is only logged and voiceMuted_ is not rolled back.
    voiceMuted_ = !open;
    emit changed();
    if (!voice_) return;
    voice_->setMuted(voiceMuted_, this, [](const std::optional<QString>& error) {
        if (error) klog(QStringLiteral("[OverlayChatPage] Error setting mute: ") + *error);
    });
}

void OverlayChatState::pushToTalkEdge(bool pressed) {
    if (pressed) {
        ptt_.pressed();
    } else {
        ptt_.released();
    }
}

void OverlayChatState::loadVoiceMode() {
    if (!settings_) return;
    // The tail is re-read on every call. The voice service is always told the mode, but the local
    // mode switch and the redraw happen only when the mode differs.
    ptt_.setTail(Scheduler::Duration(qint64(settings_->getPushToTalkTailMs())));
    const VoiceMode mode = settings_->getVoiceMode();
    if (voice_) voice_->setPushToTalk(mode == VoiceMode::PushToTalk);
    if (mode == ptt_.mode()) return;
    ptt_.setMode(mode);
    // Entering push-to-talk closes a microphone left open by the mute button.
    if (mode == VoiceMode::PushToTalk && !voiceMuted_) setVoiceOpen(false);
    emit changed();
}

void OverlayChatState::toggleSceneLock() {
    // The padlock follows the server's "scene:lock_changed", not the request.
    network_.setSceneLock(!sceneLocked_, this, [](const RpcResult&) {});
}

// Chains initialize, joinRoom and setMuted, each step starting only after the previous one
// succeeded; any error is logged once and ends the chain. setMuted uses voiceMuted_ as it is when
// the room is joined, so a mute toggled meanwhile is applied.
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
    // Leaving the scene on the server waits until the voice room is left, whatever error that
    // returns, or runs at once when voice is not connected.
    auto afterVoice = [this] {
        network_.leaveScene(this, [this](const RpcResult& result) {
            if (result.failed()) {
                klog(QStringLiteral("[OverlayChatPage] Error leaving scene: ") + result.failure);
                return;
            }
            // Only an answer naming the new scene means the user left the old one.
            const auto scene = network_.sceneId();
            // When the answer has no sceneId, or the network has no non-empty scene id, the old
            // scene stays shown.
            if (!json::member(result.answer, {"sceneId"}) || !scene || scene->isEmpty()) return;
            setCurrentScene(*scene);
            // The new scene starts unlocked. The system line goes into the new scene's list before
            // voice joins its room.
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
    // `then` is moved into rest, so it runs once, after the voice room is left or at once without
    // a voice connection. Mute is set as a flag only; the voice service is not told.
    auto rest = [this, then = std::move(then)] {
        ptt_.reset();
        voiceMuted_ = true;
        emit changed();
        // Disconnecting and then connecting restarts the server link; `then` runs as soon as
        // connect() returns.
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

void OverlayChatState::sendMessage(const QString& text) {
    // Blank text is dropped; otherwise the composer is cleared first. A line sent from the
    // collapsed scene tab is counted as a scene mark, and a send from the entornos tab marks every
    // entorno. The entornos tab sends nothing from here; entornos go out through submitEntorno.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    composer_.clearAfterSend();
    if (view_.collapsed && view_.activeTab == ChatTab::escenas) marks_.countSceneLine();
    if (view_.activeTab == ChatTab::entornos) marks_.markAllEntornos();
    switch (view_.activeTab) {
    case ChatTab::escenas: network_.sendSceneMessage(trimmed); break;
    case ChatTab::radio: network_.sendRadioMessage(trimmed, wireName(selectedRadioChannel_)); break;
    case ChatTab::entornos: break;
    }
    // The line is listed when the server sends it back.
    emit changed();
}

bool OverlayChatState::sendRadio(const QString& text) {
    // The blank check trims, but the text is sent as typed. The composer and the marks are left
    // untouched.
    if (text.trimmed().isEmpty()) return false;
    network_.sendRadioMessage(text, wireName(selectedRadioChannel_));
    return true;
}

void OverlayChatState::submitEntorno(const EntornoMessage& entorno) {
    // Sends once per target team with the same body and postal code; an empty team list sends
    // nothing.
    for (const QString& team : entorno.targetTeams) network_.sendEntorno(entorno.body, team, entorno.postalCode);
}

void OverlayChatState::loadSettings() {
    // Without settings the default action lists stay; loadVoiceMode then returns at once.
    if (settings_) composer_.setActions(settings_->getMeActions(), settings_->getDoActions());
    loadVoiceMode();
    emit placementRequested();
    emit changed();
}

void OverlayChatState::onSettingsChanged() {
    if (!settingsChanged_) return;
    const SettingsChangedValue& value = settingsChanged_->value();
    if (!value) return;
    // Only keys present in the change are applied, so a change carrying only meActions leaves the
    // /do list alone. Voice mode is re-read on every change.
    if (value->contains(QStringLiteral("meActions"))) composer_.setMeActions(value->value(QStringLiteral("meActions")));
    if (value->contains(QStringLiteral("doActions"))) composer_.setDoActions(value->value(QStringLiteral("doActions")));
    loadVoiceMode();
    emit changed();
}

// Nested calls run the action directly, so only the outermost call schedules the release and a
// single region update follows 120 ms after it. Example: chooseCommand's text request and
// setSuggestions run inside one outer call and cause one update.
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
    // Skipped while suspended, because the settle timer calls it again, or while an instant
    // announcement holds the region.
    if (regionSuspended_ || instantAnnouncement_) return;
    emit regionUpdateRequested();
}

void OverlayChatState::handleRateLimited() {
    rateLimitShown_ = true;
    emit changed();
    // Each new event keeps the notice up for its own 2 seconds.
    scheduler_.cancel(rateLimitTimer_);
    rateLimitTimer_ = scheduler_.singleShot(kRateLimitNotice, this, [this] {
        // The id is cleared before hiding, so a later cancel does not target a finished timer.
        rateLimitTimer_ = Scheduler::kNoTimer;
        rateLimitShown_ = false;
        emit changed();
    });
}

void OverlayChatState::handleAnnouncement(const AdminAnnouncementEvent& event) {
    // An instant announcement blocks region updates and asks the page to clear the interactive
    // region. It has no timer and lasts until dismissed; a banner instead lasts 15 s, and the
    // timer restarts when another banner arrives.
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
    // Does nothing when neither notice is shown. Clearing instantAnnouncement_ first lets the
    // final scheduleRegionUpdate emit again.
    if (!instantAnnouncement_ && !announcementBanner_) return;
    instantAnnouncement_ = false;
    announcementBanner_ = false;
    scheduler_.cancel(bannerTimer_);
    emit changed();
    scheduleRegionUpdate();
}

}  // namespace kaleidra
