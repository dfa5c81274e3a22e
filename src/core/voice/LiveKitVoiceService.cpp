/*
 * Manages one voice room per scene: a join fetches a token from the backend, builds a room through
 * the rooms factory, connects it and publishes the microphone, while a leave disconnects and
 * clears who is present. Changes reach listeners through a shared counter bumped by notify, and
 * completions are posted by finish so they run later and only while the caller's context lives.
 * attempt_, raised by each join start and each leave, lets callbacks of an abandoned join complete
 * without touching state. Failed joins retry with growing delays, and one newer scene can wait in
 * pendingSceneId_ while a join is in flight.
 */
#include "LiveKitVoiceService.h"

#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"
#include "core/settings/SettingsService.h"

#include <QUrl>

#include <algorithm>

namespace kaleidra {

namespace {

// Counts consecutive failed joins, since a successful connect resets the counter to 0.
constexpr int kMaxReconnectAttempts = 10;
constexpr Scheduler::Duration kTokenTimeout{10000};

QString tag(const QString& text) { return QStringLiteral("[LiveKitVoice] ") + text; }
// Log text for an absent device choice.
QString orNull(const std::optional<QString>& value) { return value.value_or(QStringLiteral("null")); }

}  // namespace

// An unlisted value gives an empty string.
QString trackKindName(TrackKind kind) {
    switch (kind) {
    case TrackKind::audio: return QStringLiteral("audio");
    case TrackKind::video: return QStringLiteral("video");
    case TrackKind::data: return QStringLiteral("data");
    }
    return {};
}

// Unlike trackKindName, each name carries the "ConnectionQuality." prefix; an unlisted value gives
// an empty string.
QString connectionQualityName(ConnectionQuality quality) {
    switch (quality) {
    case ConnectionQuality::poor: return QStringLiteral("ConnectionQuality.poor");
    case ConnectionQuality::good: return QStringLiteral("ConnectionQuality.good");
    case ConnectionQuality::excellent: return QStringLiteral("ConnectionQuality.excellent");
    case ConnectionQuality::lost: return QStringLiteral("ConnectionQuality.lost");
    }
    return {};
}

LiveKitVoiceService::LiveKitVoiceService(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), changes_(std::make_shared<ValueNotifier<int>>(0)) {}

LiveKitVoiceService::~LiveKitVoiceService() {
    // Detaches this object from the room's events, so later room events do not reach it.
    if (room_) room_->setEventsListener(nullptr);
}

Subscription LiveKitVoiceService::listen(QObject* context, std::function<void()> listener) {
    return changes_->listen(context, std::move(listener));
}

// Each call sets a new, higher value, so every notify is a change for listeners.
void LiveKitVoiceService::notify() { changes_->set(changes_->value() + 1); }

void LiveKitVoiceService::finish(QObject* context, const Done& done, const std::optional<QString>& error) {
    if (!done) return;
    // Completion is always later than the call and bound to the caller's object.
    QPointer<QObject> guard(context);
    // A null context means unbound, and the completion then runs regardless; a bound one is
    // skipped once its object is deleted before the queued call.
    const bool bound = context != nullptr;
    QMetaObject::invokeMethod(
        &callbacks_,
        [guard, bound, done, error] {
            if (bound && guard.isNull()) return;
            done(error);
        },
        Qt::QueuedConnection);
}

// ---- devices ---------------------------------------------------------------

void LiveKitVoiceService::initialize(QObject* context, Done done) {
    klog(tag(QStringLiteral("Initializing...")));
    // A first join would otherwise wait for the media stack's one-time start-up work.
    deps_.rooms->prepare();
    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    auto* settings = deps_.settings;
    auto* devices = deps_.devices;
    // The steps run as a chain of callbacks: input choice, output choice, diagnostics, playback
    // selection, then finishInit, each posted through callbacks_.
    auto finishInit = [this, guard, bound, done] {
        klog(tag(QStringLiteral("Initialized with input: ")) + orNull(selectedInput_) + QStringLiteral(", output: ") +
             orNull(selectedOutput_));
        // Skipped when the bound context died during the chain; an unbound call always completes.
        if (!bound || guard) finish(guard.data(), done);
    };
    auto selectPlayback = [this, devices, finishInit] {
        // With no stored output the default-output rule picks one, and finishInit runs after it.
        if (!selectedOutput_) return selectDefaultOutputDevice(finishInit);
        devices->outputDevices(&callbacks_, [this, finishInit](const QList<AudioDevice>& outputs) {
            if (outputs.isEmpty()) {
                klog(tag(QStringLiteral("Failed to select output device: no output devices")));
            } else {
                auto it = std::find_if(outputs.begin(), outputs.end(),
                                       [&](const AudioDevice& d) { return d.id == *selectedOutput_; });
                // A stored id no longer present falls back to the first output for playback, while
                // selectedOutput_ keeps the stored id.
                const AudioDevice& chosen = it != outputs.end() ? *it : outputs.front();
                selectOutput(chosen.id);
                klog(tag(QStringLiteral("Default output device selected: ")) + chosen.name);
            }
            finishInit();
        });
    };
    devices->migrateDeviceId(
        VoiceDevices::Kind::input, settings->getSelectedMicDeviceId(), settings->getSelectedMicDeviceName(),
        &callbacks_, [this, settings, devices, selectPlayback](std::optional<QString> input) {
            // The resolved id or none, where none means the system default.
            selectedInput_ = std::move(input);
            devices->migrateDeviceId(
                VoiceDevices::Kind::output, settings->getSelectedOutputDeviceId(),
                settings->getSelectedOutputDeviceName(), &callbacks_,
                [this, devices, selectPlayback](std::optional<QString> output) {
                    selectedOutput_ = std::move(output);
                    // Diagnostics run with the resolved choices and the current mute and
                    // connection state before playback is chosen.
                    devices->runDeviceDiagnostics({selectedInput_, selectedOutput_, muted_, state_}, &callbacks_,
                                                  selectPlayback);
                });
        });
}

void LiveKitVoiceService::runDeviceDiagnostics(std::function<void()> done) {
    deps_.devices->runDeviceDiagnostics({selectedInput_, selectedOutput_, muted_, state_}, &callbacks_,
                                        std::move(done));
}

void LiveKitVoiceService::selectDefaultOutputDevice(std::function<void()> then) {
    deps_.devices->selectDefaultOutputDevice(&callbacks_, [this, then](std::optional<QString> id) {
        // When no default is found the selection is left as it was, and then still runs.
        if (id) {
            selectOutput(id);
            selectedOutput_ = id;
        }
        if (then) then();
    });
}

void LiveKitVoiceService::selectOutput(const std::optional<QString>& id) {
    playbackDevice_ = id;
    // playbackDevice_ is kept so a room created later receives it when joining.
    if (room_) room_->setOutputDevice(id);
}

CaptureOptions LiveKitVoiceService::captureOptions() const {
    CaptureOptions options;
    options.deviceId = selectedInput_;
    return options;
}

// ---- join / leave ----------------------------------------------------------

void LiveKitVoiceService::joinRoom(const QString& sceneId, QObject* context, Done done) {
    if (state_ == VoiceConnectionState::connecting) {
        klog(tag(QStringLiteral("Already connecting, ignoring join request")));
        // A player who changes scenes while the first room connects would otherwise stay in
        // the old scene's room: the latest scene asked for is joined once this attempt ends.
        if (sceneId_ != sceneId) {
            // Only the latest other scene is remembered; asking again for the scene being
            // connected cancels any pending one.
            pendingSceneId_ = sceneId;
        } else {
            pendingSceneId_.reset();
        }
        // The caller's completion reports no error though nothing new was started.
        return finish(context, done);
    }
    if (state_ == VoiceConnectionState::connected && sceneId_ == sceneId) {
        klog(tag(QStringLiteral("Already in room for scene: ")) + sceneId);
        return finish(context, done);
    }
    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    auto start = [this, sceneId, guard, bound, done] {
        QObject* ctx = bound ? guard.data() : nullptr;
        // A bound context deleted before start runs leaves state unchanged.
        if (bound && !ctx) return;
        state_ = VoiceConnectionState::connecting;
        sceneId_ = sceneId;
        shouldReconnect_ = true;
        notify();
        // Every later callback compares its captured attempt with attempt_; a leave or a newer
        // join raises it, so a stale callback only completes its caller.
        const quint64 attempt = ++attempt_;
        deps_.rooms->prepare();  // alongside the token request
        fetchToken(sceneId, [this, attempt, guard, bound, done](std::optional<QByteArray> body) {
            QObject* ctx = bound ? guard.data() : nullptr;
            if (attempt != attempt_) return finish(ctx, done);
            if (!body) return failJoin(QStringLiteral("Failed to get LiveKit token"), ctx, done);
            const auto object = json::parseObject(std::string_view(body->constData(), size_t(body->size())));
            const json::Json* url = object ? json::member(*object, {"wsUrl"}) : nullptr;
            const json::Json* token = object ? json::member(*object, {"token"}) : nullptr;
            const json::Json* name = object ? json::member(*object, {"roomName"}) : nullptr;
            // All three members must be present and strings, else the join fails and a reconnect
            // may be scheduled.
            if (!url || !token || !name || !url->is_string() || !token->is_string() || !name->is_string()) {
                return failJoin(QStringLiteral("Invalid token response"), ctx, done);
            }
            const QString roomName = json::fromStd(name->get<std::string>());
            klog(tag(QStringLiteral("Connecting to room: ")) + roomName);
            room_ = deps_.rooms->createRoom();
            room_->setOutputDevice(playbackDevice_);
            // Every stored participant volume is applied to the new room before it connects.
            for (auto it = volumes_.cbegin(); it != volumes_.cend(); ++it) {
                room_->setParticipantVolume(it.key(), it.value());
            }
            setupRoomListeners();
            VoiceConnectOptions options;
            options.relayOnly = deps_.settings->getForceRelay();
            room_->connect(json::fromStd(url->get<std::string>()), json::fromStd(token->get<std::string>()), options,
                           [this, attempt, roomName, guard, bound, done](const std::optional<QString>& error) {
                               QObject* ctx = bound ? guard.data() : nullptr;
                               if (attempt != attempt_) return finish(ctx, done);
                               if (error) return failJoin(*error, ctx, done);
                               onConnected(roomName, ctx, done);
                           });
        });
    };
    if (state_ == VoiceConnectionState::connected) {
        // Connected to another scene: the room is left first and the new join starts from the
        // leave's completion; leaving also clears pendingSceneId_ and raises attempt_.
        leaveRoom(&callbacks_, [start](const std::optional<QString>&) { start(); });
    } else {
        start();
    }
}

void LiveKitVoiceService::onConnected(const QString& roomName, QObject* context, const Done& done) {
    state_ = VoiceConnectionState::connected;
    // Reset so a later failure's retry starts again at the shortest delay.
    reconnectAttempts_ = 0;
    // Those already in the room when we arrived count as present too.
    for (const QString& identity : room_->remoteParticipants()) {
        inVoice_.insert(identity);
        if (!speaking_.contains(identity)) speaking_.insert(identity, false);
    }
    // Unmuted publishes the microphone now; muted with push-to-talk only prepublishes, and muted
    // without it publishes nothing.
    if (!muted_) {
        publishAudioTrack();
    } else if (pushToTalk_) {
        prepublishAudioTrack();
    }
    klog(tag(QStringLiteral("Connected to room: ")) + roomName);
    notify();
    finish(context, done);
    // A scene asked for during this connect is joined after the caller has heard of success.
    joinPendingScene();
}

void LiveKitVoiceService::failJoin(const QString& error, QObject* context, const Done& done) {
    klog(tag(QStringLiteral("Error joining room: ")) + error);
    state_ = VoiceConnectionState::error;
    notify();
    if (!pendingSceneId_) scheduleReconnect();  // a newer scene is joined instead
    finish(context, done);
    // Any waiting scene is joined even though this one failed.
    joinPendingScene();
}

void LiveKitVoiceService::joinPendingScene() {
    if (!pendingSceneId_) return;
    const QString scene = *pendingSceneId_;
    // Cleared before joining so the new join starts with nothing pending; it runs unbound with no
    // completion.
    pendingSceneId_.reset();
    joinRoom(scene, &callbacks_, {});
}

void LiveKitVoiceService::fetchToken(const QString& sceneId, TokenDone done) {
    const std::optional<QString> token = deps_.signInToken ? deps_.signInToken() : std::nullopt;
    if (!token || token->isEmpty()) {
        klog(tag(QStringLiteral("No auth token available")));
        // Posted rather than called, so done always arrives after fetchToken has returned.
        QMetaObject::invokeMethod(&callbacks_, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The scene id is one query value: encoded, so it cannot add parameters or a fragment.
    const QUrl url(deps_.baseUrl + QStringLiteral("/api/livekit/token?sceneId=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(sceneId)));
    // Answers are cut off at 64 KiB and 10 seconds in total; a scene id such as "a&b" was sent
    // above as "a%26b".
    HttpOptions options;
    options.headers = {{"Authorization", "Bearer " + token->toUtf8()}, {"Content-Type", "application/json"}};
    options.totalTimeout = kTokenTimeout;
    options.maxBodyBytes = 64 * 1024;
    deps_.http->get(url, options, &callbacks_, [done](const HttpResponse& response) {
        // No answer at all, a status other than 200, or a body that is not a JSON object each give
        // none; joinRoom parses the body again for its members.
        if (!response.hasAnswer()) {
            klog(tag(QStringLiteral("Token fetch error: ")) + response.errorText);
            return done(std::nullopt);
        }
        if (response.status != 200) {
            klog(tag(QStringLiteral("Token fetch failed: ")) + QString::number(response.status) + QLatin1Char(' ') +
                 response.text());
            return done(std::nullopt);
        }
        if (!json::parseObject(std::string_view(response.body.constData(), size_t(response.body.size())))) {
            klog(tag(QStringLiteral("Token fetch error: the answer is not a JSON object")));
            return done(std::nullopt);
        }
        done(response.body);
    });
}

void LiveKitVoiceService::leaveRoom(QObject* context, Done done) {
    klog(tag(QStringLiteral("Leaving room...")));
    // Ends reconnection and any waiting scene before disconnecting, and raising attempt_ turns
    // in-flight join callbacks stale.
    shouldReconnect_ = false;
    pendingSceneId_.reset();
    deps_.scheduler->cancel(reconnectTimer_);
    reconnectTimer_ = Scheduler::kNoTimer;
    reconnectAttempts_ = 0;
    ++attempt_;
    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    auto complete = [this, guard, bound, done] {
        state_ = VoiceConnectionState::disconnected;
        sceneId_.reset();
        inVoice_.clear();
        speaking_.clear();
        notify();
        klog(tag(QStringLiteral("Left room")));
        if (!bound || guard) finish(guard.data(), done);
    };
    // Without a room the state is cleared at once; the completion is still posted by finish.
    if (!room_) return complete();
    // Detached before disconnect so the closing room's events no longer reach this service.
    room_->setEventsListener(nullptr);
    VoiceRoom* closing = room_.get();
    // Held in closing_ until its disconnect callback, which finds it again by raw pointer.
    closing_.push_back(std::move(room_));
    closing->disconnect([this, closing, complete](const std::optional<QString>&) {
        auto it = std::find_if(closing_.begin(), closing_.end(), [&](const auto& r) { return r.get() == closing; });
        if (it != closing_.end()) {
            // Deleted after its own callback has returned.
            std::shared_ptr<VoiceRoom> keep(std::move(*it));
            closing_.erase(it);
            // The queued no-op lambda holds the last reference, so the room is deleted on a later
            // event loop turn.
            QMetaObject::invokeMethod(&callbacks_, [keep] {}, Qt::QueuedConnection);
        }
        complete();
    });
}

// ---- reconnection ----------------------------------------------------------

void LiveKitVoiceService::scheduleReconnect() {
    if (!shouldReconnect_ || !sceneId_) return;
    if (reconnectAttempts_ >= kMaxReconnectAttempts) {
        klog(tag(QStringLiteral("Max reconnection attempts reached")));
        shouldReconnect_ = false;
        return;
    }
    // Example: attempts 0 to 4 give 1, 2, 4, 8 and 16 s; from 5 on the shift gives 32 s, capped to
    // 30 s.
    const qint64 delayMs = std::min<qint64>(1000LL << std::min(reconnectAttempts_, 5), 30000);
    reconnectAttempts_ += 1;
    klog(tag(QStringLiteral("Reconnecting in %1s (attempt %2)").arg(delayMs / 1000).arg(reconnectAttempts_)));
    // Only one retry timer is pending at a time.
    deps_.scheduler->cancel(reconnectTimer_);
    reconnectTimer_ = deps_.scheduler->singleShot(Scheduler::Duration(delayMs), &callbacks_, [this] {
        reconnectTimer_ = Scheduler::kNoTimer;
        // Checked again when the timer fires, since reconnection may have been turned off
        // meanwhile.
        if (!shouldReconnect_ || !sceneId_) return;
        klog(tag(QStringLiteral("Attempting reconnection...")));
        // The retry joins unbound with no completion; its failure schedules the next one.
        joinRoom(*sceneId_, &callbacks_, {});
    });
}

}  // namespace kaleidra
