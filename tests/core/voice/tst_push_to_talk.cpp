/*
 * Table-driven tests for the push-to-talk gate and for the voice settings behind it. In `edges`,
 * `PushToTalk` runs on a `ManualScheduler`, so time moves only when a step advances it. Every gate
 * callback is recorded as "on@t" or "off@t", using the clock's time at that call, and the recorded
 * list is compared whole. In `storedPreferences`, values are planted in a `MemoryPreferencesStore`
 * before `SettingsService` reads them. That test checks the defaults and the bounds applied on
 * read, then checks that writes add no keys other than the mode and tail keys.
 */
#include "core/common/ManualScheduler.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/PreferenceKeys.h"
#include "core/voice/PushToTalk.h"

#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

// Steps: "p" press, "r" release, "+N" advance N ms, "open"/"ptt" switch mode.
// The result lists the gate calls ("on"/"off") with the time they were made.
class PushToTalkTest : public QObject {
    Q_OBJECT
private slots:
    void edges_data();
    void edges();
    void storedPreferences_data();
    void storedPreferences();
};

void PushToTalkTest::edges_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("gate");
    QTest::addColumn<bool>("openAtEnd");

    // Timeline: the press at 0 opens the gate. The release comes at 100, and nothing happens at
    // 349. The close lands at 350, exactly 250 ms after the release.
    QTest::newRow("press opens, release closes after the tail")
        << QStringList{"p", "+100", "r", "+249", "+1"} << QStringList{"on@0", "off@350"} << false;
    // Repeated presses with no release between them give a single "on". The release at 30 closes
    // the gate at 280.
    QTest::newRow("key repeat while held is one press")
        << QStringList{"p", "p", "p", "+30", "r", "+250"} << QStringList{"on@0", "off@280"} << false;
    // The press at 200 comes while the close scheduled for 250 is still pending and cancels it.
    // The gate stays open through the second release at 600 and closes 250 ms later, at 850.
    QTest::newRow("a press during the tail keeps the microphone open")
        << QStringList{"p", "r", "+200", "p", "+400", "r", "+250"} << QStringList{"on@0", "off@850"} << false;
    QTest::newRow("release without press does nothing") << QStringList{"r", "+500"} << QStringList{} << false;
    QTest::newRow("held key stays open") << QStringList{"p", "+5000"} << QStringList{"on@0"} << true;
    // In open mode, neither the press nor the release reaches the gate.
    QTest::newRow("open-voice mode ignores the key") << QStringList{"open", "p", "+10", "r", "+500"} << QStringList{}
                                                     << false;
    // Switching to open mode at 50 closes the held gate at once, without waiting for the tail. The
    // later release then has nothing left to close.
    QTest::newRow("leaving push-to-talk while held closes at once")
        << QStringList{"p", "+50", "open", "r", "+500"} << QStringList{"on@0", "off@50"} << false;
    // No clock advance follows the release, so off@10 has to happen inside `released()` itself
    // rather than from a timer firing.
    QTest::newRow("zero tail closes on release") << QStringList{"tail0", "p", "+10", "r"}
                                                 << QStringList{"on@0", "off@10"} << false;
}

void PushToTalkTest::edges() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, gate);
    QFETCH(bool, openAtEnd);
    ManualScheduler clock;
    QStringList calls;
    // `clock.now()` is read inside the callback, so each entry carries the time of the gate call,
    // not the time of the step that caused it.
    PushToTalk ptt(clock, [&](bool open) {
        calls.append(QStringLiteral("%1@%2").arg(open ? "on" : "off").arg(clock.now().count()));
    });
    // Every row starts in push-to-talk mode, so "open" is the only mode switch a row can make.
    ptt.setMode(VoiceMode::PushToTalk);
    for (const QString& step : steps) {
        // Any step that is not a known word is taken as "+N". `mid(1)` drops the first character,
        // so "+249" advances 249 ms.
        if (step == "p") ptt.pressed();
        else if (step == "r") ptt.released();
        else if (step == "open") ptt.setMode(VoiceMode::Open);
        else if (step == "tail0") ptt.setTail(0ms);
        else clock.advance(std::chrono::milliseconds(step.mid(1).toInt()));
    }
    // The whole sequence is compared, so an extra or repeated "on"/"off" fails the row even when
    // the final state is right.
    QCOMPARE(calls, gate);
    QCOMPARE(ptt.isOpen(), openAtEnd);
}

void PushToTalkTest::storedPreferences_data() {
    QTest::addColumn<QString>("mode");      // stored text, "-" for none
    QTest::addColumn<double>("tail");       // stored value, -1 for none
    QTest::addColumn<bool>("pushToTalk");
    QTest::addColumn<double>("tailRead");
    // With nothing stored, the mode reads as not push-to-talk and the tail reads as 250 ms, the
    // same tail the edge rows rely on.
    QTest::newRow("nothing stored") << "-" << -1.0 << false << 250.0;
    QTest::newRow("push to talk, 400 ms") << "push_to_talk" << 400.0 << true << 400.0;
    // An unrecognised mode text reads as not push-to-talk. A tail of 99999 reads back as 2000, so
    // reads are capped at 2000 ms.
    QTest::newRow("unknown mode, tail too long") << "gritar" << 99999.0 << false << 2000.0;
    // A negative stored tail reads back as 0.
    QTest::newRow("open, negative tail") << "open" << -20.0 << false << 0.0;
}

void PushToTalkTest::storedPreferences() {
    QFETCH(QString, mode);
    QFETCH(double, tail);
    QFETCH(bool, pushToTalk);
    QFETCH(double, tailRead);
    MemoryPreferencesStore prefs;
    if (mode != "-") prefs.setString(prefkeys::kVoiceMode, mode);
    // The -1 sentinel means "leave the key unset". It is never a value that gets stored.
    if (tail != -1.0) prefs.setDouble(prefkeys::kPushToTalkTailMs, tail);
    // Settings are built after the store is filled, so these rows test reads of values that
    // already existed.
    SettingsService settings(&prefs);
    QCOMPARE(settings.getVoiceMode() == VoiceMode::PushToTalk, pushToTalk);
    QCOMPARE(settings.getPushToTalkTailMs(), tailRead);

    // What is written reads back, under the new keys only.
    const QStringList before = prefs.keys();
    settings.setVoiceMode(VoiceMode::PushToTalk);
    settings.setPushToTalkTailMs(300);
    QCOMPARE(prefs.getString(prefkeys::kVoiceMode), QString("push_to_talk"));
    QCOMPARE(settings.getPushToTalkTailMs(), 300.0);
    // Diff the key lists so that only keys created by the two writes remain. Every one of them
    // must be the mode key or the tail key.
    QStringList added = prefs.keys();
    for (const QString& k : before) added.removeAll(k);
    for (const QString& k : added) QVERIFY(k == prefkeys::kVoiceMode || k == prefkeys::kPushToTalkTailMs);
}

QTEST_GUILESS_MAIN(PushToTalkTest)
#include "tst_push_to_talk.moc"
