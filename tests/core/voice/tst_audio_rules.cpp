// The widget-free audio rules: levels and smoothing, labels, the stored choice
// against the present devices, the microphone test's device numbers, the report.
#include "LogCapture.h"
#include "core/voice/AudioLevel.h"
#include "core/voice/DeviceResolution.h"

#include <QtTest>

using namespace kaleidra;

namespace {

// Encodes each value as little-endian 16-bit PCM, low byte first: 16384 gives 0x00, 0x40, and
// -32768 gives 0x00, 0x80. Zero bytes are then appended up to padTo, and a padTo below the current
// size changes nothing.
QByteArray samples(std::initializer_list<qint16> values, int padTo = 0) {
    QByteArray out;
    for (qint16 v : values) {
        out.append(char(quint16(v) & 0xff));
        out.append(char(quint16(v) >> 8));
    }
    if (out.size() < padTo) out.append(QByteArray(padTo - out.size(), '\0'));
    return out;
}

// Shorthands that build a MediaDevice of the input or output kind string.
MediaDevice in(const QString& id, const QString& label) { return {id, label, "audioinput", false}; }
MediaDevice out(const QString& id, const QString& label) { return {id, label, "audiooutput", false}; }

using Opt = std::optional<QString>;

}  // namespace

// Needed so QTest data columns can hold these types.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<kaleidra::MediaDevice>)

class TestAudioRules : public QObject {
    Q_OBJECT
private slots:
    // The rows expect the peak absolute sample divided by 32767, doubled and capped at 1.0, with a
    // block too short for one sample giving 0.
    void level_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<double>("level");
        QTest::newRow("3200 bytes of silence") << samples({}, 3200) << 0.0;
        // 16384 / 32767 * 2 is just above 1.0, so the cap applies; the sample sits first in 1600
        // samples of silence.
        QTest::newRow("one sample at 16384 clamps") << samples({16384}, 3200) << 1.0;
        QTest::newRow("one byte") << QByteArray(1, '\x7f') << 0.0;
        QTest::newRow("empty") << QByteArray() << 0.0;
        // The smaller magnitude of -100 loses to 8192, giving about 0.50002.
        QTest::newRow("quarter scale") << samples({0, 8192, -100}) << 8192 / 32767.0 * 2;
        // 32768 is beyond the positive range, so the result is capped to 1.0 like any other
        // overflow.
        QTest::newRow("-32768 counts as 32768") << samples({-32768}) << 1.0;
        QTest::newRow("negative peak") << samples({100, -4000}) << 4000 / 32767.0 * 2;
        // Three bytes: the first two form the sample 1000, and the lone last byte is not read as
        // half a sample.
        QTest::newRow("odd trailing byte ignored") << samples({1000}) + QByteArray(1, '\x7f') << 1000 / 32767.0 * 2;
    }
    void level() {
        QFETCH(QByteArray, block);
        QFETCH(double, level);
        QCOMPARE(audiolevel::blockLevel(block.constData(), block.size()), level);
    }

    // The two steps fit 0.3 of the previous value plus 0.7 of the new one: 0.3*0 + 0.7*1 = 0.7,
    // then 0.3*0.7 + 0.7*0 = 0.21.
    void smoothingSteps() {
        double s = audiolevel::smooth(0.0, 1.0);
        QCOMPARE(s, 0.7);
        s = audiolevel::smooth(s, 0.0);
        // 0.21 is not exact in binary, so a fuzzy compare is used.
        QVERIFY(qFuzzyCompare(s, 0.21));
    }

    // Rows show that an empty label becomes a kind word plus at most the first 16 characters of
    // the id, with shorter ids shown whole.
    void labels_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("own label") << "abc" << "USB Mic" << "audioinput" << "USB Mic";
        QTest::newRow("20-char id input") << "0123456789abcdefghij" << "" << "audioinput" << "Microphone 0123456789abcdef";
        QTest::newRow("3-char id input") << "xyz" << "" << "audioinput" << "Microphone xyz";
        QTest::newRow("output fallback") << "0123456789abcdefghij" << "" << "audiooutput" << "Speaker 0123456789abcdef";
    }
    void labels() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        // A one-device list filtered by its own kind, so exactly one entry must come back.
        const QList<AudioDevice> entries = devices::entriesOfKind({{id, label, kind, false}}, kind);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, shown);
        QCOMPARE(entries[0].channels, 2);
        // JSON without a channel count also defaults to 2.
        QCOMPARE(AudioDevice::fromJson(json::Json::parse(R"({"id":"a","name":"b"})")).channels, 2);
    }

    // Rows show the order: an id match within the requested kind, then a name match in either
    // direction (saved name inside a label, or a label inside the saved name), otherwise no
    // result.
    void resolution_data() {
        QTest::addColumn<QList<MediaDevice>>("present");
        QTest::addColumn<Opt>("savedId");
        QTest::addColumn<Opt>("savedName");
        QTest::addColumn<Opt>("resolved");
        QTest::addColumn<QString>("logLine");
        const QList<MediaDevice> devs = {in("mic-a", "Headset Microphone"), in("mic-b", "USB Desk Mic"),
                                         out("spk-a", "Headset Microphone Out")};
        QTest::newRow("nothing saved") << devs << Opt() << Opt() << Opt() << QString();
        // The saved name would match mic-a, but the id match is checked first.
        QTest::newRow("id match wins over name") << devs << Opt("mic-b") << Opt("Headset") << Opt("mic-b")
                                                 << "[LiveKitVoice] Found device by ID: USB Desk Mic";
        // No device has the id "default", so only the name "Desk" can decide.
        QTest::newRow("default id resolves by name") << devs << Opt("default") << Opt("Desk") << Opt("mic-b")
                                                     << "[LiveKitVoice] Found device by name match: USB Desk Mic";
        QTest::newRow("empty id, label inside name") << devs << Opt("") << Opt("USB Desk Mic (2- Realtek)")
                                                     << Opt("mic-b")
                                                     << "[LiveKitVoice] Found device by name match: USB Desk Mic";
        // Both "Headset Microphone" and the output "Headset Microphone Out" contain the name; only
        // the input kind is considered.
        QTest::newRow("unknown id falls to name") << devs << Opt("gone") << Opt("Headset") << Opt("mic-a")
                                                  << "[LiveKitVoice] Found device by name match: Headset Microphone";
        // spk-a exists but is an output, and with no saved name there is nothing else to try.
        QTest::newRow("other kind never matches") << devs << Opt("spk-a") << Opt() << Opt()
                                                  << "[LiveKitVoice] No matching device found, will use system default";
        QTest::newRow("neither") << devs << Opt("gone") << Opt("Nope") << Opt()
                                 << "[LiveKitVoice] No matching device found, will use system default";
        QTest::newRow("empty list") << QList<MediaDevice>() << Opt("mic-a") << Opt("Headset") << Opt()
                                    << "[LiveKitVoice] No matching device found, will use system default";
    }
    // LogCapture collects log lines for this scope; any attempt logs a scanning line first and the
    // outcome line last, while nothing saved logs nothing.
    void resolution() {
        QFETCH(QList<MediaDevice>, present);
        QFETCH(Opt, savedId);
        QFETCH(Opt, savedName);
        QFETCH(Opt, resolved);
        QFETCH(QString, logLine);
        test::LogCapture log;
        QCOMPARE(devices::migrateDeviceId(present, "audioinput", savedId, savedName), resolved);
        if (logLine.isEmpty()) {
            QVERIFY(log.lines.isEmpty());
        } else {
            QVERIFY(log.lines.first().startsWith("[LiveKitVoice] Scanning "));
            QCOMPARE(log.lines.last(), logLine);
        }
    }

    // Inputs are skipped; an output with id "default" or labelled like "Default Device" is
    // preferred over earlier outputs; otherwise the first output wins.
    void defaultOutput() {
        QCOMPARE(devices::defaultOutput({in("m", "Mic")}), std::nullopt);
        QCOMPARE(devices::defaultOutput({out("a", "Speakers"), out("b", "Default Device")})->id, "b");
        QCOMPARE(devices::defaultOutput({out("a", "Speakers"), out("default", "X")})->id, "default");
        QCOMPARE(devices::defaultOutput({in("m", "Mic"), out("a", "Speakers"), out("b", "HDMI")})->id, "a");
    }

    // Rows show that a saved name matches when either name starts the other, falling back to 0 for
    // inputs and 0xFFFFFFFF for outputs.
    void numbered_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Opt>("saved");
        QTest::addColumn<bool>("output");
        QTest::addColumn<uint>("number");
        QTest::addColumn<QString>("logLine");
        const QStringList names = {"Realtek HD Audio", "Microphone (USB Audio Device W"};  // cut to 31
        QTest::newRow("input, nothing saved") << names << Opt() << false << 0u << QString();
        QTest::newRow("output, nothing saved: WAVE_MAPPER") << names << Opt() << true << 0xFFFFFFFFu << QString();
        // The device list holds a shortened form of the saved name, and it still maps to index 1.
        QTest::newRow("long saved name finds the cut name")
            << names << Opt("Microphone (USB Audio Device With Echo Cancelling)") << false << 1u
            << R"x([Main] Mapped input name "Microphone (USB Audio Device With Echo Cancelling)" to winmm index 1)x";
        QTest::newRow("input no match: 0") << names << Opt("Bluetooth") << false << 0u
                                           << R"x([Main] Mapped input name "Bluetooth" to winmm index 0)x";
        QTest::newRow("output no match: WAVE_MAPPER") << names << Opt("Bluetooth") << true << 0xFFFFFFFFu
                                                      << R"x([Main] Mapped output name "Bluetooth" to winmm index 4294967295)x";
        // The short saved name is the start of the first entry's name, so it maps to 0.
        QTest::newRow("output short saved name") << names << Opt("Realtek") << true << 0u
                                                 << R"x([Main] Mapped output name "Realtek" to winmm index 0)x";
        QTest::newRow("empty list") << QStringList() << Opt("Realtek") << true << 0xFFFFFFFFu
                                    << R"x([Main] Mapped output name "Realtek" to winmm index 4294967295)x";
    }
    void numbered() {
        QFETCH(QStringList, names);
        QFETCH(Opt, saved);
        QFETCH(bool, output);
        QFETCH(uint, number);
        QFETCH(QString, logLine);
        test::LogCapture log;
        QCOMPARE(output ? devices::numberedOutput(names, saved) : devices::numberedInput(names, saved), number);
        // Nothing saved logs nothing; otherwise exactly one mapping line is logged.
        QCOMPARE(log.lines, logLine.isEmpty() ? QStringList() : QStringList{logLine});
    }

    void diagnosticsReport() {
        // Fields are the selected input id, selected output id, muted flag and connection state.
        devices::DiagnosticsState state{Opt("mic-a"), Opt("gone"), true, "connected"};
        const QStringList lines = devices::diagnosticsReport(
            {in("mic-a", "Headset"), out("spk-a", "Speakers")}, state, {{"Headset"}, {"Speakers", "HDMI"}, {}});
        const QString bar(60, QChar(0x2550));
        const QStringList expected = {
            QChar(0x2554) + bar + QChar(0x2557),
            QString::fromUtf8("║           AUDIO DEVICE DIAGNOSTICS REPORT                   ║"),
            QChar(0x255A) + bar + QChar(0x255D),
            "[Diag] Total devices found: 2",
            "[Diag] Device: Headset | ID: mic-a | Kind: audioinput",
            "[Diag] Device: Speakers | ID: spk-a | Kind: audiooutput",
            "[Diag] Input devices (1):",
            "[Diag]   Input: Headset | ID: mic-a",
            "[Diag] Output devices (1):",
            "[Diag]   Output: Speakers | ID: spk-a",
            "[Diag] CURRENT SETTINGS:",
            "[Diag]   Selected Input ID: mic-a",
            "[Diag]   Selected Output ID: gone",
            "[Diag]   Is Muted: true",
            "[Diag]   Connection State: connected",
            "[Diag]   Input device exists: true",
            "[Diag]   Output device exists: false",
            QString::fromUtf8("[Diag]   ⚠️ WARNING: Selected output device gone not found!"),
            "[Diag] WinMM Input Devices: [Headset]",
            "[Diag] WinMM Output Devices: [Speakers, HDMI]",
            bar,
        };
        QCOMPARE(lines, expected);
        QCOMPARE(lines[1].size(), 1 + 11 + 31 + 19 + 1);  // one wider than the border, as specified
        // Empty devices and a default state with an enumeration error produce the failure line
        // instead of the two numbered lists.
        const QStringList failed = devices::diagnosticsReport({}, {}, {{}, {}, "no winmm"});
        QVERIFY(failed.contains("[Diag] WinMM enumeration failed: no winmm"));
        // Guards against settings from the earlier report reappearing in this one.
        QVERIFY(!failed.join('\n').contains("Selected Input ID: mic"));
    }
};

QTEST_GUILESS_MAIN(TestAudioRules)
#include "tst_audio_rules.moc"
