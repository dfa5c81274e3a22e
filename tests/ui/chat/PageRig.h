/*
 * A page test sets keybinds if it needs them, then calls start(), which initializes themes, signs
 * in, and builds an OverlayChatPage inside a shown 900×700 window before draining the event loop.
 * After that, FakeHost shows which host actions the page asked for, and FakeOverlay turns the fake
 * window's recorded calls into short labels and rectangles for comparison.
 */
#pragma once

// An OverlayChatPage on the shared chat fixture, with recording stand-ins for the
// screens around it and the overlay window.

#include "chat/ChatFixture.h"
#include "core/theme/ThemeService.h"
#include "ui/chat/ChatPageHost.h"
#include "ui/chat/OverlayChatPage.h"
#include "platform/overlay/FakeOverlay.h"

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

// The overlay window as the sign-in left it (found, not yet in overlay mode), its
// calls named briefly.
class FakeOverlay {
public:
    FakeOverlay() { window.handle = 42; }

    FakeOverlayWindow window;
    // Declared after window because it is built from it, and members are constructed in
    // declaration order.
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
        // A call missing from the table maps to an empty label instead of being dropped, so it
        // still appears in the sequence.
        for (const std::string& c : window.calls) out.append(names.value(QString::fromStdString(c)));
        return out;
    }
    void clearCalls() { window.calls.clear(); }
    // The calls that change the window, without the frequent region, sync and focus ones.
    QStringList windowCalls() const {
        QStringList out;
        for (const QString& c : calls()) {
            // For example, calls init, rects, enable, stabilize give init, enable.
            if (c != "rects" && c != "passthrough" && c != "stabilize") out.append(c);
        }
        return out;
    }
    QList<QRectF> rects() const {
        QList<QRectF> out;
        // Edges become corner points: left 10, top 20, right 110, bottom 70 give a 100×50
        // rectangle at (10, 20).
        for (const OverlayRect& r : window.rects) out.append(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)));
        return out;
    }
};

struct PageRig : ChatFixture {
    ThemeService themes{nullptr, net.clock};
    FakeHost host;
    FakeOverlay overlay;
    // Must be set before start(), since the overlay controls are taken only there; null passes no
    // keybind service.
    KeybindService* keybinds = nullptr;
    std::unique_ptr<QWidget> window;
    OverlayChatPage* page = nullptr;

    void start(const QString& username = "Ana", const QString& team = "CNP") {
        themes.initialize();
        net.signIn();
        // A failed sign-in returns here, so page stays null.
        if (QTest::currentTestFailed()) return;
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        // The page's parent is window, so the unique_ptr deleting window also deletes the page.
        page = new OverlayChatPage(OverlayChatPage::Services{stateServices(), themes},
                                   OverlayChatPage::Params{username, team, sceneChangeRecorder()}, &host,
                                   overlay.controls(keybinds),
                                   window.get());
        // Nothing lays the page out inside the window, so it is sized by hand.
        page->resize(window->size());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The theme service and the network share the manual clock, so its due timers run here
        // along with queued work.
        drainUntilIdle(&net.clock);
    }
};

}  // namespace kaleidra::test
