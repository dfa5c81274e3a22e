/*
 * Table-driven checks of two pure helpers behind the settings window. One is the level meter's
 * mapping of a level to a percent, a colour band, a fill fraction and a count of lit segments. The
 * other is recorderkeys::handle, which turns a key event into an ignore, a needs-modifier answer
 * or a new hotkey record. Each slot reads one row and compares every output, so each row lists the
 * full expected result.
 */
#include "core/settingswindow/LevelMeter.h"
#include "core/settingswindow/RecorderKeys.h"

#include <QtTest>

using namespace kaleidra;
using Kind = recorderkeys::Outcome::Kind;

// Registers the enum types so that QTest columns and QFETCH can hold them.
Q_DECLARE_METATYPE(kaleidra::levelmeter::Band)
Q_DECLARE_METATYPE(kaleidra::recorderkeys::Outcome::Kind)

class SettingsWindowRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Per these rows, the band changes between 0.3 and 0.31 and again between 0.7 and 0.75. The
    // percent is not clamped (1.5 gives 150, -0.2 gives -20), while the fill is kept between 0 and
    // 1.
    void levelMeter_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("percent");
        QTest::addColumn<levelmeter::Band>("band");
        QTest::addColumn<double>("fill");
        QTest::addColumn<int>("lit");
        QTest::newRow("silence") << 0.0 << 0 << levelmeter::Band::Green << 0.0 << 0;
        // Lit segments in the rows: 0.3 lights 6 and 0.31 already lights 7. Both 0.999 and 1.5
        // light 20, the most any row reaches.
        QTest::newRow("0.3 green") << 0.3 << 30 << levelmeter::Band::Green << 0.3 << 6;
        QTest::newRow("0.31 orange") << 0.31 << 31 << levelmeter::Band::Orange << 0.31 << 7;
        QTest::newRow("0.7 orange") << 0.7 << 70 << levelmeter::Band::Orange << 0.7 << 14;
        QTest::newRow("0.75 red") << 0.75 << 75 << levelmeter::Band::Red << 0.75 << 15;
        QTest::newRow("0.999 nearly full") << 0.999 << 99 << levelmeter::Band::Red << 0.999 << 20;
        QTest::newRow("above 1 is kept at 1") << 1.5 << 150 << levelmeter::Band::Red << 1.0 << 20;
        QTest::newRow("below 0") << -0.2 << -20 << levelmeter::Band::Green << 0.0 << 0;
        // A NaN level gives 0 percent, the green band, no fill and nothing lit.
        QTest::newRow("not a number") << qQNaN() << 0 << levelmeter::Band::Green << 0.0 << 0;
    }
    void levelMeter() {
        QFETCH(double, level);
        QFETCH(int, percent);
        QFETCH(levelmeter::Band, band);
        QFETCH(double, fill);
        QFETCH(int, lit);
        QCOMPARE(levelmeter::percent(level), percent);
        QCOMPARE(levelmeter::band(level), band);
        QCOMPARE(levelmeter::fillFraction(level), fill);
        QCOMPARE(levelmeter::litSegments(level), lit);
    }

    // Colours are checked through single channels and comparisons, except for the red band's exact
    // red channel.
    void bandColours() {
        QCOMPARE(levelmeter::bandColor(levelmeter::Band::Red).red(), 0xF4);
        QVERIFY(levelmeter::bandColor(levelmeter::Band::Green).green() > levelmeter::bandColor(levelmeter::Band::Green).red());
        const auto stops = levelmeter::gradientStops();
        // The first two gradient stops share one colour, so the gradient stays green up to 0.4.
        // The last stop sits at 1.0 and uses the red band's colour.
        QCOMPARE(stops.first().second, stops.at(1).second);  // green all the way to 0.4
        QCOMPARE(stops.at(1).first, 0.4);
        QCOMPARE(stops.last().first, 1.0);
        QCOMPARE(stops.last().second, levelmeter::bandColor(levelmeter::Band::Red));
    }

    // Rows for key handling. Modifier keys alone, releases, auto-repeats and Qt::Key_unknown are
    // ignored. A normal key with no modifier asks for one, and anything else becomes a record.
    void recorderKeys_data() {
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("stored");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier, meta = Qt::MetaModifier;
        QTest::newRow("shift alone") << true << false << int(Qt::Key_Shift) << shift << Kind::Ignore << QString() << QStringList();
        QTest::newRow("right control alone") << true << false << int(Qt::Key_Control) << ctrl << Kind::Ignore << QString() << QStringList();
        QTest::newRow("meta alone") << true << false << int(Qt::Key_Meta) << meta << Kind::Ignore << QString() << QStringList();
        QTest::newRow("F5 alone") << true << false << int(Qt::Key_F5) << 0 << Kind::NeedsModifier << QString() << QStringList();
        QTest::newRow("shift+F5") << true << false << int(Qt::Key_F5) << shift << Kind::Record << QStringLiteral("Shift + F5")
                                  << QStringList{QStringLiteral("shift")};
        QTest::newRow("release") << false << false << int(Qt::Key_F5) << shift << Kind::Ignore << QString() << QStringList();
        QTest::newRow("auto-repeat") << true << true << int(Qt::Key_F5) << shift << Kind::Ignore << QString() << QStringList();
        QTest::newRow("windows key + M") << true << false << int(Qt::Key_M) << meta << Kind::Record << QStringLiteral("Win + M")
                                         << QStringList{QStringLiteral("meta")};
        // The modifiers are given in another order, but the label and the stored names always come
        // out as control, shift, alt, meta.
        QTest::newRow("all four, in order") << true << false << int(Qt::Key_K) << (meta | alt | shift | ctrl) << Kind::Record
                                            << QStringLiteral("Ctrl + Shift + Alt + Win + K")
                                            << QStringList{QStringLiteral("control"), QStringLiteral("shift"),
                                                           QStringLiteral("alt"), QStringLiteral("meta")};
        QTest::newRow("unknown key") << true << false << int(Qt::Key_unknown) << ctrl << Kind::Ignore << QString() << QStringList();
    }
    void recorderKeys() {
        QFETCH(bool, down);
        QFETCH(bool, repeat);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(Kind, kind);
        QFETCH(QString, label);
        QFETCH(QStringList, stored);
        // The event is built from down, repeat, key and modifiers, in that order.
        const auto outcome = recorderkeys::handle({down, repeat, key, Qt::KeyboardModifiers(modifiers)});
        QCOMPARE(outcome.kind, kind);
        // A record is present exactly when the outcome is Record.
        QCOMPARE(outcome.record.has_value(), kind == Kind::Record);
        if (!outcome.record) return;
        QCOMPARE(outcome.record->label(), label);
        QStringList names;
        for (HotkeyModifier m : outcome.record->modifierList()) names << hotkeyModifierName(m);
        QCOMPARE(names, stored);
        QVERIFY(outcome.record->key.keyId.has_value());
        // Each record gets a non-empty identifier. Calling handle again with the same event gives
        // a different identifier.
        QVERIFY(!outcome.record->identifier.isEmpty());
        QCOMPARE(outcome.record->scope, HotkeyScope::System);
        // Each record is new.
        QVERIFY(recorderkeys::handle({down, repeat, key, Qt::KeyboardModifiers(modifiers)}).record->identifier !=
                outcome.record->identifier);
    }
};

QTEST_GUILESS_MAIN(SettingsWindowRulesTest)
#include "tst_settings_window_rules.moc"
