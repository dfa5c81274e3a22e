#pragma once

// The chat tests' one fixture: a NetworkController signed in against a real
// WebSocket server on loopback (the net tests' Rig), recording stand-ins for
// voice, sounds and desktop notifications, and helpers to push server events and
// read what the client sent. ChatRig adds a chat state on top; the page tests
// add a page (tests/ui/chat/PageRig.h).

#include "EventLoopDrain.h"
#include "chat/ChatTestPrinters.h"
#include "core/chat/OverlayChatState.h"
#include "core/chat/SettingsChangedNotifier.h"
#include "core/http/HttpClient.h"
#include "core/net/NetTestSupport.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/voice/NotificationSounds.h"
#include "core/voice/VoiceService.h"
#include "platform/notify/FakeDesktopNotifier.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace kaleidra::test {

// Completes every step later from the event loop, as the real service does.
class FakeVoice final : public VoiceService {
public:
    VoiceConnectionState state() const override { return state_; }
    bool isMuted() const override { return muted_; }
    void initialize(QObject* context, Done done) override { finish(context, "initialize", std::move(done)); }
    void joinRoom(const QString& sceneId, QObject* context, Done done) override {
        state_ = VoiceConnectionState::connected;
        finish(context, "join " + sceneId, std::move(done));
    }
    void leaveRoom(QObject* context, Done done) override {
        state_ = VoiceConnectionState::disconnected;
        finish(context, "leave", std::move(done));
    }
    void setMuted(bool muted, QObject* context, Done done) override {
        muted_ = muted;
        finish(context, muted ? "mute" : "unmute", std::move(done));
    }
    void setPushToTalk(bool on) override { pushToTalk = on; }
    bool isUserInVoice(const QString& id) const override { return inVoice.contains(id); }
    bool isUserSpeaking(const QString& id) const override { return speaking.contains(id); }
    double getUserVolume(const QString& id) const override {
        auto it = volumes.find(id);
        return it == volumes.end() ? 1.0 : it->second;
    }
    void setUserVolume(const QString& id, double level) override {
        volumes[id] = level;
        calls.append(QStringLiteral("volume %1 %2").arg(id).arg(level));
    }
    Subscription listen(QObject* context, std::function<void()> listener) override {
        return changes.listen(context, std::move(listener));
    }
    // Tells listeners that who is in the room or speaking changed.
    void announce() { changes.set(changes.value() + 1); }

    QStringList calls;       // every call, in order
    QStringList completed;   // calls whose completion ran
    QString failStep;        // a call that completes with an error
    VoiceConnectionState state_ = VoiceConnectionState::disconnected;
    bool muted_ = true;
    bool pushToTalk = false;
    QSet<QString> inVoice;
    QSet<QString> speaking;
    std::map<QString, double> volumes;
    ValueNotifier<int> changes{0};

private:
    void finish(QObject* context, const QString& call, Done done) {
        calls.append(call);
        const std::optional<QString> error =
            call == failStep ? std::optional<QString>(QStringLiteral("sin servidor")) : std::nullopt;
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            context,
            [this, guard, call, error, done = std::move(done)] {
                if (!guard) return;
                completed.append(call);
                if (done) done(error);
            },
            Qt::QueuedConnection);
    }
};

class FakeSounds final : public NotificationSounds {
public:
    void initialize() override { played.append("init"); }
    void playNotification() override { played.append("notification"); }
    void playJoinRequest() override { played.append("join request"); }
    void playJoinBeep() override { played.append("beep"); }
    QStringList played;
    int count(const QString& sound) const { return static_cast<int>(played.count(sound)); }
};

inline const QStringList kThemeTeams{"cnp", "gc", "pl", "bomberos", "061", "pc", "dt", "civil"};

inline const json::Json kDefaultUser = {{"id", "u1"}, {"username", "Ana"}, {"sceneId", "s-u1"}};

struct ChatFixture {
    QTemporaryDir logDir;
    Rig net;
    MemoryPreferencesStore prefs;
    SettingsService settings{&prefs};
    SettingsChangedNotifier settingsChanged;
    FakeVoice voice;
    FakeSounds sounds;
    FakeDesktopNotifier notifier;
    QStringList sceneChanges;
    QNetworkAccessManager nam;
    HttpClient http{&nam, &net.clock};
    // Where reports and avatar lookups go (a loopback HTTP peer); none: nowhere.
    QString backendUrl = QStringLiteral("http://127.0.0.1:9");
    QString thumbnailsUrl = QStringLiteral("http://127.0.0.1:9");

    ChatFixture() { useScratchLogFile(logDir); }

    OverlayChatState::Services stateServices() {
        return {net.clock, net.net, &settings, &voice,        &sounds,
                &notifier, &settingsChanged,   &http,    backendUrl, thumbnailsUrl};
    }
    std::function<void(const QString&)> sceneChangeRecorder() {
        return [this](const QString& s) { sceneChanges.append(s); };
    }

    // Sends server events and waits until the client has seen all of them: a
    // trailing entorno-scoped chat line, which the chat ignores, marks the end.
    void pushAll(const QList<json::Json>& events) {
        for (const json::Json& e : events) net.server.sendJson(e);
        const QString marker = QStringLiteral("fin-%1").arg(++markers_);
        bool seen = false;
        auto sub = net.net.onSceneMessage.subscribe(&net.context, [&](const SceneMessageEvent& e) {
            if (e.text == marker) seen = true;
        });
        net.server.sendJson({{"event", "message:received"}, {"scope", "entorno"}, {"text", json::toStd(marker)}});
        QTRY_VERIFY(seen);
        drainUntilIdle(&net.clock);
    }
    void push(const json::Json& event) { pushAll(QList<json::Json>{event}); }

    // Frames the server received on the latest connection, parsed.
    QList<json::Json> sentFrames() const {
        QList<json::Json> out;
        for (const QString& f : net.server.lastFrames()) out.append(json::parse(f).value_or(json::Json()));
        return out;
    }
    QList<json::Json> sentFrames(const QString& event) const {
        QList<json::Json> out;
        for (const json::Json& f : sentFrames()) {
            if (json::readString(f, {"event"}) == event) out.append(f);
        }
        return out;
    }

private:
    int markers_ = 0;
};

// A chat state started on the fixture, with the view's probes recorded.
struct ChatRig : ChatFixture {
    bool nearBottom = true;
    int jumps = 0;
    QStringList composerTexts;
    std::unique_ptr<OverlayChatState> state;

    // Signs in as user u1 in scene s-u1 (unless `user` says otherwise) and starts a page state.
    void start(const QString& username = "Ana", const QString& team = "CNP", const json::Json& user = kDefaultUser) {
        net.signIn(user);
        if (QTest::currentTestFailed()) return;
        state = std::make_unique<OverlayChatState>(
            stateServices(), OverlayChatState::Params{username, team, sceneChangeRecorder(), kThemeTeams});
        state->setNearBottomProbe([this] { return nearBottom; });
        QObject::connect(state.get(), &OverlayChatState::jumpToEndRequested, [this] { ++jumps; });
        QObject::connect(state.get(), &OverlayChatState::composerTextRequested,
                         [this](const QString& text) { composerTexts.append(text); });
        state->start();
        drainUntilIdle(&net.clock);
    }

    const MessageLines& lines(const QString& key) { return state->store().list(key); }
    const MessageLines& sceneLines() { return lines("s-u1"); }
};

inline json::Json sceneMessage(const char* from, const char* text, json::Json extra = json::Json::object()) {
    json::Json e = {{"event", "message:received"}, {"fromUsername", from}, {"fromTeam", "GC"}, {"text", text},
                    {"fromUserId", std::string("id-") + from}};
    e.update(extra);
    return e;
}

}  // namespace kaleidra::test
