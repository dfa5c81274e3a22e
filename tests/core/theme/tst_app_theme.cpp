/*
 * Tests for reading themes from JSON text: which colour values are accepted and how they become
 * ARGB, which themes are refused, and the canonical written form. Unreadable colours are skipped,
 * so the accessors return their fallbacks. The tests also pin the case-insensitive team lookup,
 * the order and shape of the ten built-in themes, and the WCAG 7:1 contrast of the high-contrast
 * theme. Each fixture goes through AppTheme::fromJsonText, and the tests check the accessors and
 * toJsonText against literal values.
 */
#include "core/theme/AppTheme.h"
#include "core/theme/BuiltInThemes.h"

#include <QtTest>

#include <cmath>

using namespace kaleidra;

namespace {

// Aborts the whole test run when a fixture fails to parse, so every text passed here must be a
// valid theme. That check makes it sound to dereference result.theme.
AppTheme themeFrom(const QByteArray& text) {
    const AppThemeResult result = AppTheme::fromJsonText(QString::fromUtf8(text));
    if (!result.ok()) qFatal("theme fixture does not read: %s", qPrintable(result.error));
    return *result.theme;
}

}  // namespace

class AppThemeTest : public QObject {
    Q_OBJECT
private slots:
    // A colour value as it appears in theme JSON -> the ARGB read, or -1 when skipped.
    void colourValues_data() {
        QTest::addColumn<QByteArray>("value");
        // The column is qint64 so that -1 can mark a skipped value while every 32-bit ARGB value
        // still fits as a positive number.
        QTest::addColumn<qint64>("argb");
        // Six hex digits get an opaque alpha added in front, so 00FF00 reads as 0xFF00FF00.
        QTest::newRow("#RRGGBB is opaque") << QByteArray("\"#00FF00\"") << qint64(0xFF00FF00);
        QTest::newRow("0xAARRGGBB exact") << QByteArray("\"0x8000FF00\"") << qint64(0x8000FF00);
        QTest::newRow("lower-case hex") << QByteArray("\"0xff1a1a1a\"") << qint64(0xFF1A1A1A);
        QTest::newRow("integer") << QByteArray("4278190080") << qint64(0xFF000000);
        QTest::newRow("decimal text") << QByteArray("\"4278190080\"") << qint64(0xFF000000);
        // With eight digits the first pair is alpha, so 80FF0000 is half-transparent red, not
        // RRGGBBAA.
        QTest::newRow("#AARRGGBB keeps the low 32 bits") << QByteArray("\"#80FF0000\"") << qint64(0x80FF0000);
        // 8589934591 is 0x1FFFFFFFF; dropping everything above bit 31 leaves 0xFFFFFFFF.
        QTest::newRow("integer above 32 bits") << QByteArray("8589934591") << qint64(0xFFFFFFFF);
        // -1 keeps its low 32 bits, which are all ones, giving 0xFFFFFFFF.
        QTest::newRow("negative integer") << QByteArray("-1") << qint64(0xFFFFFFFF);
        // Short hex is taken as the full ARGB value with no alpha added, so "0x1" is nearly black
        // and fully transparent.
        QTest::newRow("short hex, no leading zeros") << QByteArray("\"0x1\"") << qint64(0x1);
        QTest::newRow("colour name") << QByteArray("\"green\"") << qint64(-1);
        QTest::newRow("empty text") << QByteArray("\"\"") << qint64(-1);
        QTest::newRow("0x alone") << QByteArray("\"0x\"") << qint64(-1);
        QTest::newRow("bad hex digit") << QByteArray("\"#00GG00\"") << qint64(-1);
        // Seventeen hex digits are refused even though the low 32 bits could be taken.
        QTest::newRow("hex too long") << QByteArray("\"0x11112222333344445\"") << qint64(-1);
        // A JSON number is read only when it is whole; 1.5 is skipped.
        QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
        QTest::newRow("boolean") << QByteArray("true") << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << qint64(-1);
        QTest::newRow("list") << QByteArray("[255]") << qint64(-1);
    }
    void colourValues() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, argb);
        // The same value feeds both the main colour table and the teams table, so one row checks
        // both readers.
        const AppTheme theme = themeFrom("{\"id\":\"t\",\"name\":\"T\",\"colors\":{\"primary\":" + value +
                                         ",\"teams\":{\"gc\":" + value + "}}}");
        // For a skipped value, color() reports it as absent, primary() falls back to 0xFF448AFF,
        // and the team falls back to grey 0xFF9E9E9E.
        if (argb < 0) {
            QCOMPARE(theme.color(QStringLiteral("primary")), std::nullopt);
            QCOMPARE(theme.primary().rgba(), QRgb(0xFF448AFF));
            QCOMPARE(theme.getTeamColor(QStringLiteral("gc")).rgba(), QRgb(0xFF9E9E9E));
        } else {
            QCOMPARE(theme.primary().rgba(), QRgb(argb));
            QCOMPARE(theme.getTeamColor(QStringLiteral("gc")).rgba(), QRgb(argb));
        }
    }

    void refusedThemes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{\"id\":");
        QTest::newRow("not an object") << QByteArray("[\"id\"]");
        // The id and name are required and must be strings. The "colors" and "teams" entries must
        // be objects when present. Contrast "colors":null, which minimalThemeUsesFallbacks shows
        // is accepted.
        QTest::newRow("no id") << QByteArray(R"({"name":"N"})");
        QTest::newRow("id not text") << QByteArray(R"({"id":7,"name":"N"})");
        QTest::newRow("no name") << QByteArray(R"({"id":"x"})");
        QTest::newRow("name null") << QByteArray(R"({"id":"x","name":null})");
        QTest::newRow("colors not an object") << QByteArray("{\"id\":\"x\",\"name\":\"N\",\"colors\":\"#fff\"}");
        QTest::newRow("teams not an object") << QByteArray(R"({"id":"x","name":"N","colors":{"teams":[1]}})");
    }
    void refusedThemes() {
        QFETCH(QByteArray, text);
        const AppThemeResult result = AppTheme::fromJsonText(QString::fromUtf8(text));
        QVERIFY(!result.ok());
        // A refusal always carries a message, never just a failed flag.
        QVERIFY(!result.error.isEmpty());
    }

    // The written form puts id, name and colors first whatever the input order, and drops unknown
    // keys such as "extra". Colours keep their input order, and teams are written last. Unreadable
    // entries ("broken", "bad") are dropped. Values become upper-case 0x hex with no zero padding,
    // so 0x0 stays 0x0.
    void writtenFormKeepsEveryColourInOrder() {
        const AppTheme theme = themeFrom("{\"name\":\"Mío\",\"extra\":1,\"id\":\"mine\",\"colors\":{"
                                         "\"teams\":{\"cnp\":\"#0000FF\",\"zz\":\"0x1\",\"bad\":\"azul\"},"
                                         "\"accent2\":\"#123456\",\"background\":4278190080,\"broken\":\"green\",\"text\":\"0x0\"}}");
        QCOMPARE(theme.toJsonText(),
                 QStringLiteral(R"({"id":"mine","name":"Mío","colors":{"accent2":"0xFF123456","background":"0xFF000000",)"
                                R"("text":"0x0","teams":{"cnp":"0xFF0000FF","zz":"0x1"}}})"));
        // Reading the written form back gives an equal theme, so nothing is lost in a save/load
        // cycle.
        QCOMPARE(AppTheme::fromJsonText(theme.toJsonText()).theme, std::optional<AppTheme>(theme));
    }

    void minimalThemeUsesFallbacks() {
        const AppTheme theme = themeFrom("{\"id\":\"bare\",\"name\":\"Bare\",\"colors\":{\"background\":\"#101010\"}}");
        // Only background is given; the other accessors return their fallbacks.
        QCOMPARE(theme.background().rgba(), QRgb(0xFF101010));
        QCOMPARE(theme.surface().rgba(), QRgb(0xFF2A2A2A));
        QCOMPARE(theme.primary().rgba(), QRgb(0xFF448AFF));
        QCOMPARE(theme.text().rgba(), QRgb(0xFFFFFFFF));
        QCOMPARE(theme.textSecondary().rgba(), QRgb(0xB3FFFFFF));
        // Fallback colours are never written out; only colours read from the input appear.
        QCOMPARE(theme.toJsonText(), QStringLiteral(R"({"id":"bare","name":"Bare","colors":{"background":"0xFF101010"}})"));
        // A null "colors" reads as an empty table and is written as {}.
        QCOMPARE(themeFrom(R"({"id":"n","name":"N","colors":null})").toJsonText(),
                 QStringLiteral(R"({"id":"n","name":"N","colors":{}})"));
    }

    void teamsOutsideColorsAreIgnored() {
        // A "teams" object at top level is ignored; teams are read only from inside "colors".
        const AppTheme theme = themeFrom("{\"id\":\"x\",\"name\":\"X\",\"teams\":{\"cnp\":\"#FF0000\"},\"colors\":{}}");
        QVERIFY(theme.teams().isEmpty());
        QCOMPARE(theme.getTeamColor(QStringLiteral("cnp")).rgba(), QRgb(0xFF9E9E9E));
    }

    void teamColourLookup_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<qint64>("argb");
        // Lookup ignores case on both sides: an upper-case query finds a lower-case key, and a
        // lower-case query finds the stored "DT".
        QTest::newRow("upper-case code finds lower-case key") << QStringLiteral("CNP") << qint64(0xFF0000FF);
        QTest::newRow("mixed case") << QStringLiteral("Cnp") << qint64(0xFF0000FF);
        QTest::newRow("key stored in upper case") << QStringLiteral("dt") << qint64(0xFF00FF00);
        QTest::newRow("digits") << QStringLiteral("061") << qint64(0xFFFF00FF);
        // Unknown and empty codes both fall back to the same grey 0xFF9E9E9E as unreadable team
        // colours.
        QTest::newRow("not a team") << QStringLiteral("policia") << qint64(0xFF9E9E9E);
        QTest::newRow("empty") << QString() << qint64(0xFF9E9E9E);
    }
    void teamColourLookup() {
        QFETCH(QString, team);
        QFETCH(qint64, argb);
        const AppTheme theme = themeFrom(
            "{\"id\":\"x\",\"name\":\"X\",\"colors\":{\"teams\":{\"cnp\":\"#0000FF\",\"DT\":\"#00FF00\",\"061\":\"#FF00FF\"}}}");
        QCOMPARE(theme.getTeamColor(team).rgba(), QRgb(argb));
    }

    void builtInThemes() {
        const QStringList ids{QStringLiteral("default"),          QStringLiteral("lollipop_lullaby"),
                              QStringLiteral("torch"),            QStringLiteral("neon_cyberpunk"),
                              QStringLiteral("midnight_void"),    QStringLiteral("sunset_boulevard"),
                              QStringLiteral("forest_adventure"), QStringLiteral("ocean_breeze"),
                              QStringLiteral("deep_space"),       QStringLiteral("high_contrast")};
        QStringList got;
        // all() returns the built-ins in a fixed order that the ids list above records. Each one
        // must carry exactly 5 base colours and 8 teams.
        for (const AppTheme& theme : BuiltInThemes::all()) {
            got << theme.id();
            QCOMPARE(theme.colors().size(), 5);
            QCOMPARE(theme.teams().size(), 8);
            // Upper-case codes must resolve for every built-in, whatever case its keys are stored
            // in.
            for (const char* team : {"CNP", "GC", "PL", "BOMBEROS", "061", "PC", "DT", "CIVIL"}) {
                QVERIFY(theme.getTeamColor(QLatin1String(team)).isValid());
            }
            // The written form reads back as the same theme.
            QCOMPARE(AppTheme::fromJsonText(theme.toJsonText()).theme, std::optional<AppTheme>(theme));
        }
        QCOMPARE(got, ids);
        QCOMPARE(BuiltInThemes::defaultTheme().name(), QStringLiteral("Classic Dark"));
        // Indexes 2 and 8 are torch and deep_space in the order checked above.
        QCOMPARE(BuiltInThemes::all()[2].name(), QStringLiteral("TORCH"));
        QCOMPARE(BuiltInThemes::all()[2].text().rgba(), QRgb(0xFF000000));
        QCOMPARE(BuiltInThemes::all()[8].getTeamColor(QStringLiteral("civil")).rgba(), QRgb(0xFF455A64));
        QCOMPARE(BuiltInThemes::defaultTheme().getTeamColor(QStringLiteral("061")).rgba(), QRgb(0xFFFF8FD1));
    }

    // WCAG contrast: every text, accent and team colour of the high-contrast theme
    // reaches 7:1 on both the background and the surface.
    void highContrastTheme() {
        // WCAG relative luminance: each sRGB channel is linearised (the 0.03928 threshold splits
        // the linear and power segments), then weighted toward green.
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The contrast ratio puts the lighter colour on top, so argument order does not matter.
        // White on black gives (1 + 0.05) / (0 + 0.05) = 21.
        auto ratio = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        // high_contrast is the last built-in, and the id check guards that assumption.
        const AppTheme& theme = BuiltInThemes::all().last();
        QCOMPARE(theme.id(), QStringLiteral("high_contrast"));
        QList<QColor> inks{theme.text(), theme.primary()};
        // teams() yields pairs whose second member is the colour.
        for (const auto& team : theme.teams()) inks.append(team.second);
        for (const QColor& ink : inks) {
            for (const QColor& ground : {theme.background(), theme.surface()}) {
                QVERIFY2(ratio(ink, ground) >= 7.0, qPrintable(ink.name() + " on " + ground.name()));
            }
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(AppThemeTest)
#include "tst_app_theme.moc"
