/*
 * Tests the overlay start-up helpers using a manual clock and a captured log. The watchdog must
 * call stabilize every four seconds and keep running after a call throws, logging each error. The
 * support check must only log, whether the permissions report nothing, give a warning or throw.
 */
#include "LogCapture.h"
#include "app/OverlayStartup.h"
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "platform/overlay/FakeOverlay.h"

#include <QtTest>

#include <stdexcept>

using namespace kaleidra;
using kaleidra::test::LogCapture;

namespace {

// Stabilising fails every other time.
class FlakyWindow final : public OverlayWindow {
public:
    // Counts stabilize attempts; the odd-numbered ones (1, 3, ...) throw.
    int calls = 0;
    Error init() override { return std::nullopt; }
    Error enableOverlay() override { return std::nullopt; }
    void disableOverlay() override {}
    void setClickThrough() override {}
    void setInteractiveRects(const std::vector<OverlayRect>&) override {}
    void clearInteractiveRegion() override {}
    void makeFullScreenOnVirtualDesktop() override {}
    void makeFullScreenOnPrimaryOnly() override {}
    void stabilize() override {
        if (++calls % 2 == 1) throw std::runtime_error("ventana perdida");
    }
    std::int64_t windowHandle() const override { return 1; }
    bool isEnabled() const override { return true; }
};

class ThrowingPermissions final : public OverlayPermissions {
public:
    std::optional<std::string> checkSupport() override { throw std::runtime_error("sin servidor X"); }
};

}  // namespace

class OverlayStartupTest : public QObject {
    Q_OBJECT
private slots:
    // Nothing runs at 3999 ms. At 4000 ms the first call throws and is logged. Eight more seconds
    // bring calls 2 and 3, and call 3 throws again, giving two error lines.
    void watchdogEveryFourSecondsSurvivesErrors() {
        LogCapture log;
        ManualScheduler scheduler;
        FlakyWindow window;
        QObject context;
        overlaystartup::startWatchdog(scheduler, window, &context);
        scheduler.advance(std::chrono::milliseconds(3999));
        QCOMPARE(window.calls, 0);
        scheduler.advance(std::chrono::milliseconds(1));
        QCOMPARE(window.calls, 1);
        QVERIFY(log.lines.contains(QStringLiteral("Error en watchdog stabilize: ventana perdida")));
        scheduler.advance(std::chrono::seconds(8));
        QCOMPARE(window.calls, 3);
        QCOMPARE(log.lines.count(QStringLiteral("Error en watchdog stabilize: ventana perdida")), 2);
    }

    void supportCheckOnlyLogs() {
        LogCapture log;
        FakeOverlayPermissions fine;
        overlaystartup::checkSupport(fine);
        QVERIFY(log.lines.isEmpty());
        FakeOverlayPermissions warning;
        warning.warning = "sin compositor";
        overlaystartup::checkSupport(warning);
        QCOMPARE(log.lines, QStringList{QStringLiteral("Advertencia overlay: sin compositor")});
        ThrowingPermissions throwing;
        overlaystartup::checkSupport(throwing);
        QCOMPARE(log.lines.size(), 2);
        // The error line continues after a newline, so only its start is checked.
        QVERIFY(log.lines[1].startsWith(QStringLiteral("Error al comprobar soporte overlay: sin servidor X\n")));
    }
};

QTEST_GUILESS_MAIN(OverlayStartupTest)
#include "tst_overlay_startup.moc"
