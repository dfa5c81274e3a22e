#pragma once

// An OverlayChatPage signed in against a real WebSocket server on loopback, with
// recording stand-ins for the screens around it and the overlay window.

#include "core/chat/ChatRig.h"
#include "core/theme/ThemeService.h"
#include "ui/chat/ChatPageHost.h"
#include "ui/chat/OverlayChatPage.h"
#include "platform/overlay/FakeOverlay.h"

#include <QApplication>

namespace kaleidra::test {

class FakeHost final : public ChatPageHost {
public:
    void showLoginPage(SignedIn done) override {
        calls.append("login");
        signedIn = std::move(done);
    }
    void showBanScreen(BanScreen::Params params) override {
        calls.append("ban");
        ban = std::move(params);
    }
    void showChatPage(const QString& username, const QString& team) override {
        calls.append("chat " + username + " " + team);
    }
    void quitApplication() override { calls.append("quit"); }

    QStringList calls;
    SignedIn signedIn;
    BanScreen::Params ban;
};

// The overlay window as the sign-in left it (found, not yet in overlay mode), its
// calls named briefly.
class FakeOverlay {
public:
    FakeOverlay() { window.handle = 42; }

    FakeOverlayWindow window;
    FakeInputPassthrough passthrough{window};

    ChatOverlay controls(KeybindService* keybinds = nullptr) { return {&window, &passthrough, keybinds}; }
    QStringList calls() const {
        static const QMap<QString, QString> names{
            {"init", "init"}, {"enableOverlay", "enable"}, {"disableOverlay", "disable"},
            {"setClickThrough", "clickThrough"}, {"setInteractiveRects", "rects"},
            {"clearInteractiveRegion", "clearRegion"}, {"makeFullScreenOnVirtualDesktop", "virtualDesktop"},
            {"makeFullScreenOnPrimaryOnly", "primaryOnly"}, {"stabilize", "stabilize"},
            {"registerDefaultHotkey", "registerHotkey"}, {"unregisterHotkey", "unregisterHotkey"},
            {"setPassthrough", "passthrough"}};
        QStringList out;
        for (const std::string& c : window.calls) out.append(names.value(QString::fromStdString(c)));
        return out;
    }
    void clearCalls() { window.calls.clear(); }
    // The calls that change the window, without the frequent region, sync and focus ones.
    QStringList windowCalls() const {
        QStringList out;
        for (const QString& c : calls()) {
            if (c != "rects" && c != "passthrough" && c != "stabilize") out.append(c);
        }
        return out;
    }
    QList<QRectF> rects() const {
        QList<QRectF> out;
        for (const OverlayRect& r : window.rects) out.append(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)));
        return out;
    }
};

struct PageRig {
    QTemporaryDir logDir;
    Rig net;
    MemoryPreferencesStore prefs;
    SettingsService settings{&prefs};
    ThemeService themes{nullptr, net.clock};
    FakeVoice voice;
    FakeSounds sounds;
    FakeDesktopNotifier notifier;
    FakeHost host;
    FakeOverlay overlay;
    KeybindService* keybinds = nullptr;
    QStringList sceneChanges;
    std::unique_ptr<QWidget> window;
    OverlayChatPage* page = nullptr;

    PageRig() { useScratchLogFile(logDir); }

    void start(const QString& username = "Ana", const QString& team = "CNP") {
        themes.initialize();
        net.signIn();
        if (QTest::currentTestFailed()) return;
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        page = new OverlayChatPage(
            OverlayChatPage::Services{net.clock, net.net, themes, &settings, &voice, &sounds, &notifier},
            OverlayChatPage::Params{username, team, [this](const QString& s) { sceneChanges.append(s); }}, &host,
            overlay.controls(keybinds), window.get());
        page->resize(window->size());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Lets queued deliveries, redraws and completions run.
    void settle() {
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    }

    // Sends server events and waits until the page has seen all of them (see ChatRig::pushAll).
    void pushAll(const QList<json::Json>& events) {
        for (const json::Json& e : events) net.server.sendJson(e);
        const QString marker = QStringLiteral("fin-%1").arg(++markers_);
        bool seen = false;
        auto sub = net.net.onSceneMessage.subscribe(&net.context, [&](const SceneMessageEvent& e) {
            if (e.text == marker) seen = true;
        });
        net.server.sendJson({{"event", "message:received"}, {"scope", "entorno"}, {"text", json::toStd(marker)}});
        QTRY_VERIFY(seen);
        settle();
    }
    void push(const json::Json& event) { pushAll(QList<json::Json>{event}); }

    QList<json::Json> sentFrames(const QString& event) const {
        QList<json::Json> out;
        for (const QString& f : net.server.lastFrames()) {
            json::Json frame = json::parse(f).value_or(json::Json());
            if (json::readString(frame, {"event"}) == event) out.append(frame);
        }
        return out;
    }

private:
    int markers_ = 0;
};

}  // namespace kaleidra::test
