/*
 * Tests the connection self-test widget and the shortcut support notice, driving everything on a
 * ManualScheduler so that time only moves when the test advances it. The first test builds a
 * ConnectionSelfTest from two steps. One step passes at once and the other fails only after the
 * clock is advanced. The test then checks the widget's lines, verdict, buttons, the copied report
 * and keyboard order. The second test checks that a ShortcutSupportNotice shows itself only when
 * it is told shortcuts are unsupported.
 */
#include "EventLoopDrain.h"

#include "core/common/ManualScheduler.h"
#include "core/selftest/ConnectionSelfTest.h"
#include "ui/settings/ConnectionTestSection.h"
#include "ui/settings/ShortcutSupportNotice.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

class ConnectionTestSectionTest : public QObject {
    Q_OBJECT
private slots:
    void runShowsProgressVerdictAndCopies();
    void noticeOnlyWithoutSupport();
};

void ConnectionTestSectionTest::runShowsProgressVerdictAndCopies() {
    ManualScheduler clock;
    // This step calls done synchronously, so it has already passed by the time the section first
    // draws its lines.
    SelfTestStep fast{"Servidor de Kaleidra accesible", {}, 1000ms, true, [](QObject*, SelfTestStep::Done done) {
                          done(SelfTestOutcome::pass());
                      }};
    SelfTestStep slow{"Servidor de voz accesible", "Revisa el cortafuegos.", 1500ms, true, {}};
    // This step only schedules its failure on the manual clock, so it stays running until the
    // clock is advanced by 1000ms.
    slow.run = [&clock](QObject* context, SelfTestStep::Done done) {
        clock.singleShot(1000ms, context, [done] { done(SelfTestOutcome::fail("ws://voz:7880/rtc?access_token=xyz: rechazado")); });
    };
    ConnectionSelfTest test(clock, {fast, slow});
    ConnectionTestSection section(test);
    section.show();
    QVERIFY(!section.copyButton()->isEnabled());
    QVERIFY(!section.verdictLabel()->isVisible());

    QTest::mouseClick(section.runButton(), Qt::LeftButton);
    // Draining runs queued events but leaves the manual clock alone, so the slow step is still
    // pending and the run button stays disabled.
    test::drainUntilIdle(&clock);
    QVERIFY(!section.runButton()->isEnabled());  // one run at a time
    QCOMPARE(section.shownLines().size(), 2);
    QVERIFY(section.shownLines()[0].startsWith("✔ Servidor de Kaleidra accesible"));
    QVERIFY(section.shownLines()[1].startsWith("… Servidor de voz accesible"));

    // Advancing the clock by 1000ms fires the slow step's single shot, which reports the failure
    // and ends the run.
    clock.advance(1000ms);
    test::drainUntilIdle(&clock);
    QVERIFY(section.runButton()->isEnabled());
    QCOMPARE(section.verdictLabel()->text(), QString("Falla: Servidor de voz accesible. Revisa el cortafuegos."));
    // The expected line keeps the address but drops its query part, so the token never reaches the
    // screen.
    QVERIFY(section.shownLines()[1].startsWith("✘ Servidor de voz accesible: ws://voz:7880/rtc rechazado"));

    QSignalSpy copied(&section, &ConnectionTestSection::reportCopied);
    QTest::mouseClick(section.copyButton(), Qt::LeftButton);
    QCOMPARE(copied.size(), 1);
    // The signal's first emission carries the report text as its first argument.
    const QString report = copied.first().first().toString();
    QVERIFY(report.contains("Resultado: Falla: Servidor de voz accesible."));
    // The report must not leak the token from the failing step's detail either.
    QVERIFY(!report.contains("xyz"));
    QCOMPARE(QGuiApplication::clipboard()->text(), report);

    // Reachable from the keyboard: the run button, then the copy button.
    QCOMPARE(section.runButton()->nextInFocusChain(), static_cast<QWidget*>(section.copyButton()));
    QVERIFY(!section.runButton()->accessibleName().isEmpty() && !section.copyButton()->accessibleName().isEmpty());
}

void ConnectionTestSectionTest::noticeOnlyWithoutSupport() {
    QWidget section;
    // Both notices share one parent, so showing that parent alone decides which of them is
    // visible.
    auto* supported = new ShortcutSupportNotice(true, &section);
    auto* missing = new ShortcutSupportNotice(false, &section);
    section.show();
    QVERIFY(!supported->isVisible());
    QVERIFY(missing->isVisible());
    QVERIFY(missing->text().contains("X11"));
    QVERIFY(missing->text().contains("org.freedesktop.portal.GlobalShortcuts"));
}

QTEST_MAIN(ConnectionTestSectionTest)
#include "tst_connection_test_section.moc"
