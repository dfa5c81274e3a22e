#pragma once

// An OverlayChatPage on the shared chat fixture, with recording stand-ins for the
// screens around it and the overlay window.

#include "chat/ChatFixture.h"
#include "core/theme/ThemeService.h"
#include "ui/chat/ChatPageHost.h"
#include "ui/chat/OverlayChatPage.h"
#include "ui/chat/OverlayControls.h"

#include <QApplication>

namespace kaleidra::test {

class FakeHost final : public ChatPageHost {
public:
    void switchTeam() override { calls.append("switchTeam"); }
    void showBanned(const BannedEvent& event) override {
        calls.append("banned");
        ban = event;
    }
    void quitApplication() override { calls.append("quit"); }

    QStringList calls;
    BannedEvent ban;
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

struct PageRig : ChatFixture {
    ThemeService themes{nullptr, net.clock};
    FakeHost host;
    FakeOverlay overlay;
    std::unique_ptr<QWidget> window;
    OverlayChatPage* page = nullptr;

    void start(const QString& username = "Ana", const QString& team = "CNP") {
        themes.initialize();
        net.signIn();
        if (QTest::currentTestFailed()) return;
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        page = new OverlayChatPage(OverlayChatPage::Services{stateServices(), themes},
                                   OverlayChatPage::Params{username, team, sceneChangeRecorder()}, &host, &overlay,
                                   window.get());
        page->resize(window->size());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        drainUntilIdle(&net.clock);
    }
};

}  // namespace kaleidra::test
