// The chat page on the overlay: the region following the panel, the header drag
// with its saved position, focus and pass-through, and the hotkey actions.
#include "PageRig.h"

#include "core/overlay/KeybindService.h"
#include "core/settings/PreferenceKeys.h"
#include "ui/chat/ChatHeader.h"
#include "ui/chat/ChatInputRow.h"
#include "ui/chat/ResizeHandle.h"

#include <QLineEdit>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;

class ChatOverlayBindingTest : public QObject {
    Q_OBJECT
private slots:
    // The hide binding (id h1) is written to preferences before initialize() and before
    // rig.start(), so the page is built with this KeybindService attached. The test requires
    // initialize() to return false at this point.
    void hideHotkeyCollapsesAndExpands() {
        PageRig rig;
        FakeGlobalHotkeys hotkeys;
        KeybindService keybinds(rig.settings, &hotkeys);
        rig.prefs.setString(prefkeys::kCustomKeybinds,
                            R"({"hide":{"identifier":"h1","key":{"keyId":104},"modifiers":["control","shift"]}})");
        QVERIFY(!keybinds.initialize());
        rig.keybinds = &keybinds;
        rig.start();
        OverlayChatPage& page = *rig.page;
        QCOMPARE(rig.overlay.rects(), QList<QRectF>{QRectF(10, 60, 420, 460)});
        QVERIFY(page.overlayBinding()->resizeHandle()->isVisible());

        // A press followed by a release toggles once. The panel drops to 42 px high, and the
        // region keeps its top-left (10, 60) and width 420 but becomes 42 high. The resize handle
        // is hidden.
        QVERIFY(hotkeys.press("h1"));
        hotkeys.release("h1");
        drainUntilIdle(&rig.net.clock);
        QVERIFY(page.state().collapsed());
        QCOMPARE(page.panel()->height(), 42);
        QCOMPARE(rig.overlay.rects(), QList<QRectF>{QRectF(10, 60, 420, 42)});
        QVERIFY(!page.overlayBinding()->resizeHandle()->isVisible());

        // The second toggle is a press with no release, and it still expands the panel back to the
        // full 420 × 460 region.
        hotkeys.press("h1");
        drainUntilIdle(&rig.net.clock);
        QVERIFY(!page.state().collapsed());
        QCOMPARE(rig.overlay.rects(), QList<QRectF>{QRectF(10, 60, 420, 460)});
    }

    // The header follows the pointer through the frame ticker; the region follows
    // every frame and the position is saved on release.
    void headerDragMovesAndSaves() {
        PageRig rig;
        rig.start();
        OverlayChatPage& page = *rig.page;
        ChatHeader* header = page.header();
        emit header->dragStarted();
        emit header->dragMoved(QPoint(60, 20));
        // Worked numbers: start (10, 60) plus the first delta (60, 20) gives a target of (70, 80).
        // One frame eases 0.3 of the way, so 10 + 18 = 28 and 60 + 6 = 66. The second delta adds
        // on, so the target becomes (110, 110), which is reached within the 40 frames below.
        rig.net.clock.advance(OverlayPlacement::kFrame);
        QCOMPARE(page.panel()->pos(), QPoint(28, 66));  // eased 0.3 of the way
        emit header->dragMoved(QPoint(40, 30));
        emit header->dragEnded();
        for (int i = 0; i < 40; ++i) rig.net.clock.advance(OverlayPlacement::kFrame);
        drainUntilIdle(&rig.net.clock);
        QCOMPARE(page.panel()->pos(), QPoint(110, 110));
        QCOMPARE(rig.overlay.rects().value(0), QRectF(110, 110, 420, 460));
        QCOMPARE(rig.settings.getOverlayPosition(), std::optional<QPointF>(QPointF(110, 110)));
    }

    void focusTakesInputAgain() {
        PageRig rig;
        rig.start();
        // Clearing the recorded calls first means only calls caused by focusing the field are
        // checked below.
        rig.overlay.clearCalls();
        rig.page->inputRow()->field()->setFocus();
        drainUntilIdle(&rig.net.clock);
        QVERIFY(rig.overlay.calls().contains("passthrough"));
        QVERIFY(rig.overlay.calls().contains("rects"));
    }
};

QTEST_MAIN(ChatOverlayBindingTest)
#include "tst_chat_overlay_binding.moc"
