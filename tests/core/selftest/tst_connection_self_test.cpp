/*
 * Exercises a connection self-test that runs a list of steps in order against a manual clock, each
 * step with its own time limit and a chain flag. It then shows one state per step, a verdict and a
 * text report. Steps come from a scripting helper that records which titles ran and answers at
 * once, never, or after a delay scheduled on that same clock. runs() alternates draining pending
 * events with 100 ms clock advances until the test finishes or the clock passes kWholeLimit, then
 * compares the states as letters. Separate cases check that the report hides secrets and that raw
 * failures are reworded in Spanish.
 */
#include "EventLoopDrain.h"

#include "core/common/ManualScheduler.h"
#include "core/account/LaLigaBlockService.h"
#include "core/selftest/ConnectionSelfTest.h"
#include "core/selftest/SelfTestWording.h"

#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

namespace {
// How a scripted step answers: "ok", "fail", "never" (no answer), "late:N" (ok after N ms).
SelfTestStep scripted(const QString& title, const QString& answer, int limitMs, bool chain, QStringList* ran,
                      ManualScheduler* clock) {
    // The hint is "Consejo de <title>", which shows up in the verdict after a failure.
    SelfTestStep step{title, QStringLiteral("Consejo de ") + title, std::chrono::milliseconds(limitMs), chain, {}};
    // ran and clock are captured as pointers, so both must outlive every run of the step.
    step.run = [=](QObject* context, SelfTestStep::Done done) {
        ran->append(title);
        // "never", like any unrecognised answer, never calls done, so the step can only end at its
        // limit.
        if (answer == "ok") done(SelfTestOutcome::pass());
        else if (answer == "fail") done(SelfTestOutcome::fail("roto"));
        else if (answer.startsWith("late:"))
            clock->singleShot(std::chrono::milliseconds(answer.mid(5).toInt()), context,
                              [done] { done(SelfTestOutcome::pass()); });
    };
    return step;
}
}  // namespace

class ConnectionSelfTestTest : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void reportCarriesNoSecret();
    void failuresInThePlayersWords_data();
    void failuresInThePlayersWords();
};

void ConnectionSelfTestTest::runs_data() {
    // Each step "answer/limit/chain"; expected states as letters: P passed, F failed, S skipped.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("verdictStart");
    QTest::addColumn<int>("endsByMs");

    // "all pass" ends by 300 ms because only the late step waits on the clock.
    QTest::newRow("all pass") << QStringList{"ok/1000/1", "late:300/1000/1", "ok/1000/0"} << "PPP"
                              << "Todo funciona" << 300;
    // s1 fails with its chain flag set, so s2 is skipped; s3 has no chain flag and still runs.
    // Every answer is immediate, so the clock never moves.
    QTest::newRow("a chain failure skips the rest of the chain, not the independent steps")
        << QStringList{"ok/1000/1", "fail/1000/1", "ok/1000/1", "ok/1000/0"} << "PFSP" << "Falla: s1. Consejo de s1"
        << 0;
    // The silent step fails when its 1500 ms run out, and the next step still runs after it.
    QTest::newRow("a silent step fails at its own limit")
        << QStringList{"ok/1000/1", "never/1500/1", "ok/1000/0"} << "PFP" << "Falla: s1." << 1500;
    // The pass scheduled at 2500 ms comes after the 2000 ms limit, so s0 has already failed and
    // stays failed.
    QTest::newRow("an answer after the limit is not taken")
        << QStringList{"late:2500/2000/1", "ok/1000/0"} << "FP" << "Falla: s0." << 2000;
    // s0 uses 15000 ms; s1 is cut to the 5000 ms left of the 20 s whole limit and fails at 20000;
    // no time remains, so s2 is skipped even without a chain flag.
    QTest::newRow("limits beyond the whole limit are cut: never more than 20 s")
        << QStringList{"never/15000/0", "never/15000/0", "ok/1000/0"} << "FFS" << "Falla: s0." << 20000;
}

void ConnectionSelfTestTest::runs() {
    QFETCH(QStringList, steps);
    QFETCH(QString, states);
    QFETCH(QString, verdictStart);
    QFETCH(int, endsByMs);
    ManualScheduler clock;
    QStringList ran;
    QList<SelfTestStep> list;
    // Each spec splits on '/' into the answer, the limit in ms and the chain flag; titles are s0,
    // s1 and so on.
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList parts = steps[i].split('/');
        list.append(scripted(QStringLiteral("s%1").arg(i), parts[0], parts[1].toInt(), parts[2] == "1", &ran, &clock));
    }
    ConnectionSelfTest test(clock, list);
    QSignalSpy done(&test, &ConnectionSelfTest::done);
    test.start();
    QVERIFY(test.running());
    // While a step is running, its line shows "… " followed by the title.
    QVERIFY(test.lineTexts().first().startsWith(QStringLiteral("… s0")));
    // The kWholeLimit bound stops the loop even if the test never finishes; because the clock
    // moves in 100 ms ticks, endsByMs is checked only as an upper bound.
    while (!test.finished() && clock.now() <= ConnectionSelfTest::kWholeLimit) {
        test::drainUntilIdle(&clock);
        if (!test.finished()) clock.advance(std::chrono::milliseconds(100));
    }
    QCOMPARE(done.size(), 1);
    QVERIFY2(clock.now().count() <= endsByMs, qPrintable(QString::number(clock.now().count())));
    QString got;
    for (const auto& line : test.lines()) {
        got += line.state == ConnectionSelfTest::State::Passed   ? 'P'
               : line.state == ConnectionSelfTest::State::Failed ? 'F'
               : line.state == ConnectionSelfTest::State::Skipped ? 'S'
                                                                  : '?';
    }
    QCOMPARE(got, states);
    QVERIFY2(test.verdict().startsWith(verdictStart), qPrintable(test.verdict()));
    // allPassed is true only when no step failed or was skipped.
    QCOMPARE(test.allPassed(), !states.contains('F') && !states.contains('S'));
    // A second run starts from scratch.
    ran.clear();
    // Right after start only the first step has run and the rest wait for the event loop, so a
    // single entry shows the run began again from the first step.
    test.start();
    QCOMPARE(ran.size(), 1);
}

void ConnectionSelfTestTest::reportCarriesNoSecret() {
    ManualScheduler clock;
    // The fields in order are the title, an empty hint, a 1 s limit, the chain flag and the run
    // function, which is set next.
    SelfTestStep step{"Permiso de voz", {}, 1000ms, true, {}};
    step.run = [](QObject*, SelfTestStep::Done done) {
        done(SelfTestOutcome::fail("wss://voz.example/rtc?access_token=abc.def respondió con tok-secreto"));
    };
    ConnectionSelfTest test(clock, {step});
    // Any occurrence of this text in the report is masked as ***.
    test.addSecret("tok-secreto");
    test.start();
    test::drainUntilIdle(&clock);
    const QString report = test.report();
    // Both the access_token query and the registered secret are gone from the reported line.
    QVERIFY(report.contains("wss://voz.example/rtc respondió con ***"));
    QVERIFY(!report.contains("abc.def"));
    QVERIFY(!report.contains("tok-secreto"));
    // The report carries the verdict after "Resultado: ".
    QVERIFY(report.contains("Resultado: Falla: Permiso de voz."));
}

// What the services below say (codes, English) reaches the player in Spanish; what
// nobody foresaw gets a plain sentence, never the raw text.
void ConnectionSelfTestTest::failuresInThePlayersWords_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("said");
    QTest::newRow("backend refused") << "backend" << LaLigaBlockService::kDetailSocket
                                     << "no se pudo conectar (conexión rechazada o servidor no encontrado)";
    // The status number is kept and placed in the Spanish sentence.
    QTest::newRow("backend status") << "backend" << "API returned status 503"
                                    << "el servidor respondió con el código 503";
    QTest::newRow("sign-in code") << "realtime" << "banned_server"
                                  << "tu cuenta tiene el acceso bloqueado en este servidor";
    // English socket error text is also recognised and reworded.
    QTest::newRow("socket text") << "realtime" << "The remote host closed the connection"
                                 << "se cortó la conexión con el servidor";
    QTest::newRow("ICE time-out") << "voice" << "no media connection within 6 s" << "el audio no llegó a conectarse a tiempo";
    QTest::newRow("signalling cut") << "voice" << "signal connection error: Connection refused"
                                    << "se cortó la conexión con el servidor de voz";
    // A voice failure that matches nothing gets the fixed audio sentence.
    QTest::newRow("unforeseen") << "voice" << "webrtcbin exploded" << "no se pudo establecer la conexión de audio";
}

void ConnectionSelfTestTest::failuresInThePlayersWords() {
    QFETCH(QString, step);
    QFETCH(QString, raw);
    QFETCH(QString, said);
    using namespace selftestwording;
    // "backend" and "realtime" pick their own wording; any other step name goes to the voice-room
    // wording.
    const QString text = step == "backend" ? backendFailure(raw) : step == "realtime" ? realtimeFailure(raw)
                                                                                     : voiceRoomFailure(raw);
    QCOMPARE(text, said);
}

QTEST_GUILESS_MAIN(ConnectionSelfTestTest)
#include "tst_connection_self_test.moc"
