/*
 * Checks where the overlay chat panel goes and which screen areas take input. Pure functions in
 * panelgeometry compute the first position, the visible header area, clamped resizes and the
 * interactive rectangles in physical pixels. The OverlayPlacement object applies them over time:
 * it eases the panel during drags, saves and reloads the position, resets a hidden header and
 * ticks every 500 ms. The Rig builds OverlayPlacement over a fake overlay window, fake input
 * passthrough and memory preferences, with screen and hook lambdas that read Rig fields, so a test
 * changes a field and then advances the ManualScheduler or calls a method. Time only moves through
 * advance, which keeps easing and ticks deterministic. The overlaysequence call orders for
 * enabling and disabling overlay mode are checked too.
 */
#include "LogCapture.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/overlay/OverlayPlacement.h"
#include "core/overlay/OverlaySequence.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/settings/SettingsService.h"
#include "platform/overlay/FakeOverlay.h"

#include <QtTest>

using namespace kaleidra;
using namespace panelgeometry;
using Displays = QList<DisplayInfo>;

// Registers DisplayInfo with Qt's meta-type system so lists of it can serve as a test-data column.
Q_DECLARE_METATYPE(DisplayInfo)

namespace {

// Work area equal to the full size: a monitor with no taskbar.
DisplayInfo display(double x, double y, double w, double h) { return {QSizeF(w, h), QPointF(x, y), QSizeF(w, h)}; }
// A monitor whose work area leaves out a taskbar of `bar` pixels at the bottom.
DisplayInfo withTaskbar(double x, double y, double w, double h, double bar) {
    // The position stays at the top-left, so taking bar off the height leaves the strip out at the
    // bottom.
    return {QSizeF(w, h), QPointF(x, y), QSizeF(w, h - bar)};
}

// A single 1920x1080 monitor at the origin, used as the default screen setup.
const Displays kOne{display(0, 0, 1920, 1080)};
// Primary on the right, a second monitor to its left and higher.
const Displays kLeftOfPrimary{display(0, 0, 1920, 1080), display(-1280, -200, 1280, 1024)};

// The chat page as the placement sees it: the panel's box follows the displayed
// position, the window covers the virtual desktop.
struct Rig {
    // placement is the last member and is only created in the constructor body. The hooks capture
    // this and dereference placement, so none may run before it is assigned.
    ManualScheduler scheduler;
    FakeOverlayWindow overlay;
    FakeInputPassthrough passthrough{overlay};
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    // The screen and hook lambdas read these fields on every call, so a test can change them after
    // construction.
    Displays displays = kOne;
    std::optional<DisplayInfo> primary = kOne.front();
    QSizeF window{1920, 1080};
    double ratio = 1.0;
    bool collapsed = false, suspended = false, instant = false, banner = false;
    // Count how often the rebuild and reset-toast hooks fire.
    int rebuilds = 0, toasts = 0;
    test::LogCapture log;
    std::unique_ptr<OverlayPlacement> placement;

    Rig() {
        // The lambdas return the current displays and primary on each call rather than copies
        // taken now.
        OverlayPlacement::Screens screens{[this] { return displays; }, [this] { return primary; }};
        OverlayPlacement::Hooks hooks;
        // The box starts at the eased displayed position, not the target. Its height drops to
        // kHeaderHeight while collapsed, which regionRects shows as 42.
        hooks.panelBox = [this]() -> std::optional<QRectF> {
            const QSizeF size = placement->panelSize();
            return QRectF(placement->displayedPosition(), QSizeF(size.width(), collapsed ? kHeaderHeight : size.height()));
        };
        hooks.windowSize = [this] { return window; };
        hooks.devicePixelRatio = [this] { return ratio; };
        hooks.regionSuspended = [this] { return suspended; };
        hooks.instantAnnouncement = [this] { return instant; };
        hooks.bannerShown = [this] { return banner; };
        hooks.rebuild = [this] { ++rebuilds; };
        hooks.showResetToast = [this] { ++toasts; };
        placement = std::make_unique<OverlayPlacement>(scheduler, &overlay, &passthrough, &settings, screens, hooks);
        // The fake window is initialised and put into overlay mode only after placement exists.
        overlay.init();
        overlay.enableOverlay();
    }

    std::optional<QPointF> stored() { return settings.getOverlayPosition(); }
    // The first interactive rectangle, or a default one when nothing has been set.
    OverlayRect region() const { return overlay.rects.empty() ? OverlayRect{} : overlay.rects.front(); }
};

}  // namespace

class PanelPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void initialPlacement_data() {
        QTest::addColumn<Displays>("displays");
        QTest::addColumn<int>("primaryIndex");  // -1: none
        // global is relative to the primary's work area. local is in window coordinates, whose
        // origin is the top-left of the virtual desktop.
        QTest::addColumn<QPointF>("global");
        QTest::addColumn<QPointF>("local");
        QTest::newRow("one monitor") << kOne << 0 << QPointF(10, 60) << QPointF(10, 60);
        // The secondary sits at (-1280,-200), so local = (10+1280, 60+200) = (1290,260).
        QTest::newRow("primary right of a higher secondary")
            << kLeftOfPrimary << 0 << QPointF(10, 60) << QPointF(1290, 260);
        QTest::newRow("primary is the left one") << Displays{display(0, 0, 1920, 1080), display(1920, 0, 1280, 1024)}
                                                 << 0 << QPointF(10, 60) << QPointF(10, 60);
        // With a visible position of (0,40), global y is 40+60 = 100, and local subtracts the
        // desktop's top of 40 to give 60 again.
        QTest::newRow("taskbar on top moves the work area")
            << Displays{DisplayInfo{QSizeF(1920, 1080), QPointF(0, 40), QSizeF(1920, 1040)}} << 0 << QPointF(10, 100)
            << QPointF(10, 60);
        QTest::newRow("no visible position counts as 0,0")
            << Displays{DisplayInfo{QSizeF(1920, 1080), std::nullopt, std::nullopt}} << 0 << QPointF(10, 60)
            << QPointF(10, 60);
        // With no displays and no primary, both points fall back to (10,60).
        QTest::newRow("no displays") << Displays{} << -1 << QPointF(10, 60) << QPointF(10, 60);
    }
    void initialPlacement() {
        QFETCH(Displays, displays);
        QFETCH(int, primaryIndex);
        QFETCH(QPointF, global);
        QFETCH(QPointF, local);
        const auto primary = primaryIndex < 0 ? std::nullopt : std::optional<DisplayInfo>(displays[primaryIndex]);
        const Placement p = panelgeometry::initialPlacement(displays, primary);
        QCOMPARE(p.global, global);
        QCOMPARE(p.local, local);
    }

    // Header 420 wide: the threshold is 4200 px² (a full-width strip 10 px high).
    void boundsCheck_data() {
        QTest::addColumn<Displays>("displays");
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<double>("area");
        // The header is 42 high, so a fully visible one covers 420*42 = 17640.
        QTest::newRow("fully visible") << kOne << QPointF(10, 60) << 420.0 * 42;
        // Placed at y 1070, 1080-1070 = 10 rows are visible: 4200, exactly the threshold, which is
        // not hidden.
        QTest::newRow("10 px left at the bottom") << kOne << QPointF(10, 1070) << 4200.0;
        QTest::newRow("9 px left at the bottom") << kOne << QPointF(10, 1071) << 3780.0;
        // The work area ends at 1040, so a top of 1031 leaves 9 rows: 3780.
        QTest::newRow("under the taskbar does not count")
            << Displays{withTaskbar(0, 0, 1920, 1080, 40)} << QPointF(10, 1031) << 3780.0;
        // Visible area is summed across monitors, so a header straddling x 1920 still counts in
        // full.
        QTest::newRow("spans two monitors") << Displays{display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)}
                                            << QPointF(1700, 100) << 420.0 * 42;
        // The header spans 900 to 1320. Only 900 to 1000 and 1200 to 1320 lie on a monitor, so 220
        // wide counts.
        QTest::newRow("over a gap between monitors") << Displays{display(0, 0, 1000, 1080), display(1200, 0, 1000, 1080)}
                                                     << QPointF(900, 100) << 220.0 * 42;
        // The target is given in window coordinates for kLeftOfPrimary and still counts as fully
        // visible.
        QTest::newRow("negative origins, window coordinates")
            << kLeftOfPrimary << QPointF(1290, 260) << 420.0 * 42;
        QTest::newRow("monitor gone") << Displays{display(0, 0, 1920, 1080)} << QPointF(2500, 100) << 0.0;
        QTest::newRow("zero-size work area") << Displays{DisplayInfo{QSizeF(1920, 1080), QPointF(0, 0), QSizeF(0, 0)}}
                                             << QPointF(10, 60) << 0.0;
        // Empty and negative-width work areas contribute nothing, not a negative area.
        QTest::newRow("negative work area") << Displays{DisplayInfo{QSizeF(1920, 1080), QPointF(0, 0), QSizeF(-500, 900)}}
                                            << QPointF(-400, 60) << 0.0;
    }
    void boundsCheck() {
        QFETCH(Displays, displays);
        QFETCH(QPointF, target);
        QFETCH(double, area);
        const Bounds b = checkBounds(target, 420, displays);
        QCOMPARE(b.visibleArea, area);
        // hidden() is true exactly when the area is below 4200.
        QCOMPARE(b.hidden(), area < 4200.0);
    }

    void resize_data() {
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("grows") << QPointF(10, 60) << QPointF(100, 50) << QSizeF(520, 510);
        // From 420x460 the size stops at a minimum of 372x400.
        QTest::newRow("sticks at the minimum") << QPointF(10, 60) << QPointF(-300, -300) << QSizeF(372, 400);
        // At x 1700 only 1920-1700 = 220 fits. That screen limit wins even over the 372 minimum.
        QTest::newRow("right edge below the minimum") << QPointF(1700, 60) << QPointF(-100, 0) << QSizeF(220, 460);
        // At y 900 the height is capped at 1080-900 = 180.
        QTest::newRow("bottom edge") << QPointF(10, 900) << QPointF(0, 200) << QSizeF(420, 180);
        QTest::newRow("maximum") << QPointF(0, 0) << QPointF(5000, 5000) << QSizeF(1920, 1080);
    }
    void resize() {
        QFETCH(QPointF, target);
        QFETCH(QPointF, delta);
        QFETCH(QSizeF, expected);
        QCOMPARE(resized(QSizeF(420, 460), target, delta.x(), delta.y(), QSizeF(1920, 1080)), expected);
        // On a 4000x3000 screen the result stops at 1920x1400, an upper bound independent of the
        // screen.
        QCOMPARE(resized(QSizeF(420, 460), QPointF(0, 0), 5000, 5000, QSizeF(4000, 3000)), QSizeF(1920, 1400));
    }

    // Physical pixels: the panel box (42 high when collapsed) and the banner strip.
    void regionRects_data() {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<QRectF>>("expected");
        QTest::newRow("expanded") << false << false << 1.0 << QList<QRectF>{QRectF(10, 60, 420, 460)};
        QTest::newRow("collapsed") << true << false << 1.0 << QList<QRectF>{QRectF(10, 60, 420, 42)};
        QTest::newRow("banner") << false << true << 1.0
                                << QList<QRectF>{QRectF(10, 60, 420, 460), QRectF(20, 50, 1880, 80)};
        // Everything scales by the ratio: the collapsed box (10,60,420,42) becomes (15,90,630,63),
        // and the banner (20,50,1880,80) becomes (30,75,2820,120).
        QTest::newRow("collapsed, banner, ratio 1.5")
            << true << true << 1.5 << QList<QRectF>{QRectF(15, 90, 630, 63), QRectF(30, 75, 2820, 120)};
    }
    void regionRects() {
        QFETCH(bool, collapsed);
        QFETCH(bool, banner);
        QFETCH(double, ratio);
        QFETCH(QList<QRectF>, expected);
        Rig rig;
        rig.collapsed = collapsed;
        rig.banner = banner;
        rig.ratio = ratio;
        // Reads the hooks immediately and passes the rectangles to the fake window.
        rig.placement->updateInteractiveRegion();
        QCOMPARE(int(rig.overlay.rects.size()), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const OverlayRect& r = rig.overlay.rects[i];
            QCOMPARE(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)), expected[i]);
        }
        // With no panel box there are no rectangles at all.
        QVERIFY(panelgeometry::regionRects(std::nullopt, false, 1920, 1).empty());
    }

    // Every 500 ms: stabilize, then the region unless held back.
    void syncTick() {
        Rig rig;
        rig.placement->start();
        // start schedules the first tick 500 ms out, so nothing happens at 499.
        rig.scheduler.advance(std::chrono::milliseconds(499));
        QCOMPARE(rig.overlay.count("stabilize"), 0);
        rig.scheduler.advance(std::chrono::milliseconds(1));
        QCOMPARE(rig.overlay.count("stabilize"), 1);
        QCOMPARE(rig.overlay.regionUpdates, 1);
        // A suspended region skips only the region update. Stabilize still runs, which is why it
        // reaches 3 while updates stay at 1.
        rig.suspended = true;
        rig.scheduler.advance(std::chrono::milliseconds(500));
        rig.suspended = false;
        rig.instant = true;
        rig.scheduler.advance(std::chrono::milliseconds(500));
        QCOMPARE(rig.overlay.count("stabilize"), 3);
        QCOMPARE(rig.overlay.regionUpdates, 1);
        rig.instant = false;
        // scheduleRegionUpdate applies the region at once without advancing time, unless an
        // instant announcement holds it back.
        rig.placement->scheduleRegionUpdate();
        QCOMPARE(rig.overlay.regionUpdates, 2);
        rig.instant = true;
        rig.placement->scheduleRegionUpdate();
        QCOMPARE(rig.overlay.regionUpdates, 2);
    }

    // Easing at 0.3 per frame, the region following every frame, the position
    // saved on release and the ticker gone once the panel has arrived.
    void dragEasesAndStops() {
        Rig rig;
        rig.placement->dragStart();
        // dragUpdate moves only the target, to (110,60). The displayed point stays until a frame
        // runs.
        rig.placement->dragUpdate(QPointF(100, 0));
        QCOMPARE(rig.placement->displayedPosition(), QPointF(10, 60));  // the ticker moves it
        rig.scheduler.advance(OverlayPlacement::kFrame);
        // Each frame covers 0.3 of what remains: 10+0.3*100 = 40, then 40+0.3*70 = 61.
        QCOMPARE(rig.placement->displayedPosition(), QPointF(40, 60));
        QCOMPARE(rig.region().left, 40.0);
        rig.scheduler.advance(OverlayPlacement::kFrame);
        QCOMPARE(rig.placement->displayedPosition(), QPointF(61, 60));
        rig.placement->dragEnd();
        // dragEnd saves the target (110,60), not the displayed position, which is still easing.
        QCOMPARE(rig.stored(), std::optional<QPointF>(QPointF(110, 60)));
        int frames = 0;
        // The loop is capped at 100 frames so a panel that never settles fails the test instead of
        // hanging it.
        while (rig.placement->smoothing() && frames < 100) {
            rig.scheduler.advance(OverlayPlacement::kFrame);
            ++frames;
        }
        QVERIFY(!rig.placement->smoothing());
        QCOMPARE(rig.placement->displayedPosition(), QPointF(110, 60));
        QCOMPARE(rig.region().left, 110.0);
        // Easing must arrive and snap to the target within 20 frames, after which no timer stays
        // scheduled.
        QVERIFY(frames < 20);
        QCOMPARE(rig.scheduler.pendingCount(), 0);  // idle: no timer left
    }

    void droppedOffScreenComesBack() {
        Rig rig;
        rig.placement->dragStart();
        // The target becomes (10,1071). With a 42-high header only 1080-1071 = 9 rows are visible:
        // 3780 < 4200.
        rig.placement->dragUpdate(QPointF(0, 1011));  // header top at 1071: 9 px visible
        rig.placement->dragEnd();
        QCOMPARE(rig.toasts, 1);
        // The reset goes back to the first placement, (10,60). It snaps the displayed position
        // without easing, saves it and shows one toast.
        QCOMPARE(rig.placement->targetPosition(), QPointF(10, 60));
        QCOMPARE(rig.placement->displayedPosition(), QPointF(10, 60));
        QCOMPARE(rig.stored(), std::optional<QPointF>(QPointF(10, 60)));
        QVERIFY(rig.log.has(QStringLiteral("[Overlay] Header stuck/hidden (Area: 3780.0 < 4200.0) - Resetting...")));
        QVERIFY(rig.log.has(
            QStringLiteral("[Overlay] Checking Bounds (Global): Header Rect.fromLTRB(10.0, 1071.0, 430.0, 1113.0)")));

        rig.placement->dragStart();
        // From (10,60) this reaches (10,1070), leaving 10 rows (4200), so the drop stands and no
        // toast follows.
        rig.placement->dragUpdate(QPointF(0, 1010));  // 10 px visible: stays
        rig.placement->dragEnd();
        QCOMPARE(rig.toasts, 1);
        QCOMPARE(rig.placement->targetPosition(), QPointF(10, 1070));
    }

    // The stored position is used while its header is on a monitor.
    void startPosition_data() {
        QTest::addColumn<Displays>("displays");
        QTest::addColumn<QVariant>("storedX");
        QTest::addColumn<QVariant>("storedY");
        QTest::addColumn<QPointF>("expected");
        // With nothing stored, the first placement is used: (1290,260) in window coordinates for
        // kLeftOfPrimary.
        QTest::newRow("nothing stored") << kLeftOfPrimary << QVariant() << QVariant() << QPointF(1290, 260);
        QTest::newRow("stored and visible") << kOne << QVariant(700.0) << QVariant(300.0) << QPointF(700, 300);
        QTest::newRow("on a monitor that is gone") << kOne << QVariant(2500.0) << QVariant(300.0) << QPointF(10, 60);
        // A single missing coordinate or a NaN value discards the stored position.
        QTest::newRow("only x stored") << kOne << QVariant(700.0) << QVariant() << QPointF(10, 60);
        QTest::newRow("not a number") << kOne << QVariant(qQNaN()) << QVariant(300.0) << QPointF(10, 60);
    }
    void startPosition() {
        QFETCH(Displays, displays);
        QFETCH(QVariant, storedX);
        QFETCH(QVariant, storedY);
        QFETCH(QPointF, expected);
        Rig rig;
        rig.displays = displays;
        rig.primary = displays.front();
        if (storedX.isValid()) rig.store.setDouble(prefkeys::kOverlayPositionX, storedX.toDouble());
        if (storedY.isValid()) rig.store.setDouble(prefkeys::kOverlayPositionY, storedY.toDouble());
        rig.placement->loadPlacement();
        // The loaded position is applied without easing and written back to preferences. Loading
        // never shows the reset toast.
        QCOMPARE(rig.placement->targetPosition(), expected);
        QCOMPARE(rig.placement->displayedPosition(), expected);
        QCOMPARE(rig.stored(), std::optional<QPointF>(expected));
        QCOMPARE(rig.toasts, 0);
    }

    void resizeLogsAndUpdatesRegion() {
        Rig rig;
        // 420-100 = 320 is below the minimum, so the width becomes 372. The height becomes 460+40
        // = 500.
        rig.placement->handleResize(-100, 40);
        QCOMPARE(rig.placement->panelSize(), QSizeF(372, 500));
        QVERIFY(rig.log.has(QStringLiteral(
            "[Overlay] Resize: Size(420.0, 460.0) -> (372.0, 500.0) | Pos: Offset(10.0, 60.0) | Screen: 1920.0x1080.0")));
        // The region follows straight away: 60+500 = 560.
        QCOMPARE(rig.region().bottom, 560.0);
    }

    // First frame: virtual desktop before overlay mode; the region follows.
    void firstFrameAndSequences() {
        FakeOverlayWindow overlay;
        FakeInputPassthrough passthrough(overlay);
        // After sign-in, enable inits, enters overlay mode, covers the virtual desktop, registers
        // the hotkey and registers the passthrough.
        QVERIFY(!overlaysequence::enable(&overlay, &passthrough, overlaysequence::After::SignIn));
        QCOMPARE(overlay.calls, (std::vector<std::string>{"init", "enableOverlay", "makeFullScreenOnVirtualDesktop",
                                                          "registerDefaultHotkey"}));
        QVERIFY(passthrough.registered);
        overlay.calls.clear();
        overlaysequence::disable(&overlay, &passthrough);
        QCOMPARE(overlay.calls,
                 (std::vector<std::string>{"disableOverlay", "makeFullScreenOnPrimaryOnly", "unregisterHotkey"}));

        // With found set to false, enable returns an error right after init.
        FakeOverlayWindow missing;
        missing.found = false;
        FakeInputPassthrough missingPassthrough(missing);
        const auto error = overlaysequence::enable(&missing, &missingPassthrough, overlaysequence::After::SignIn);
        QCOMPARE(error.value_or(QString()), QStringLiteral("No se encontró la ventana principal del runner Lumen (HWND = 0)."));
        QCOMPARE(missing.calls, std::vector<std::string>{"init"});
        missing.calls.clear();
        // On a team switch, enable still registers the hotkey when the window is missing.
        overlaysequence::enable(&missing, &missingPassthrough, overlaysequence::After::TeamSwitch);
        QCOMPARE(missing.calls, (std::vector<std::string>{"init", "registerDefaultHotkey"}));

        Rig rig;
        rig.overlay.disableOverlay();
        rig.overlay.calls.clear();
        // prepareOverlay covers the virtual desktop before enabling overlay mode, then sets the
        // rectangles. Their right edge is 10+420 = 430.
        rig.placement->prepareOverlay();
        QCOMPARE(rig.overlay.calls, (std::vector<std::string>{"makeFullScreenOnVirtualDesktop", "enableOverlay",
                                                              "setInteractiveRects"}));
        QCOMPARE(rig.region().right, 430.0);
    }
};

QTEST_GUILESS_MAIN(PanelPlacementTest)
#include "tst_panel_placement.moc"
