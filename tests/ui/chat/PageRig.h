#pragma once

// An OverlayChatPage signed in against a real WebSocket server on loopback, with
// recording stand-ins for the screens around it and the overlay window.

#include "core/chat/ChatRig.h"
#include "core/theme/ThemeService.h"
#include "ui/chat/ChatPageHost.h"
#include "ui/chat/OverlayChatPage.h"
#include "ui/chat/OverlayControls.h"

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

class FakeOverlay final : public OverlayControls {
public:
    void prepareOverlay() override { calls.append("prepare"); }
    void setPassthrough() override { calls.append("passthrough"); }
    void setClickThrough() override { calls.append("clickThrough"); }
    void setInteractiveRects(const QList<QRectF>& r) override {
        calls.append("rects");
        rects = r;
    }
    void clearInteractiveRegion() override { calls.append("clearRegion"); }
    void makeFullScreenOnVirtualDesktop() override { calls.append("virtualDesktop"); }
    void makeFullScreenOnPrimaryOnly() override { calls.append("primaryOnly"); }
    bool init() override {
        calls.append("init");
        return found;
    }
    void enableOverlay() override { calls.append("enable"); }
    void disableOverlay() override { calls.append("disable"); }
    bool registerDefaultHotkey() override {
        calls.append("registerHotkey");
        return true;
    }
    void unregisterHotkey() override { calls.append("unregisterHotkey"); }

    // The calls that change the window, without the frequent region and focus ones.
    QStringList windowCalls() const {
        QStringList out;
        for (const QString& c : calls) {
            if (c != "rects" && c != "passthrough" && c != "prepare") out.append(c);
        }
        return out;
    }

    QStringList calls;
    QList<QRectF> rects;
    bool found = true;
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
            &overlay, window.get());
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
