/*
 * Covers the three gate screens. AgeVerificationPage reads and writes a boolean preference,
 * BanScreen counts down on a ManualScheduler and builds appeal links, and the network block screen
 * offers checker, VPN and retry links. Each screen gets its URL opener from an OpenedUrls helper,
 * so tests assert the exact URLs a click would open. Data-driven cases use Qt's _data functions,
 * with each row run as its own case. Buttons are found by their text, and unnamedButtons confirms
 * that no button lacks one.
 */
#include "EntryTestSupport.h"

#include "core/common/ManualScheduler.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "ui/entry/AgeVerificationPage.h"
#include "ui/entry/BanScreen.h"
#include "ui/entry/LaLigaBlockScreen.h"

#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

class GateScreensTest : public QObject {
    Q_OBJECT

private slots:
    // ---- age gate ----
    void storedAgeFlagIsReadLeniently_data() {
        QTest::addColumn<int>("stored");  // 0 absent, 1 true, 2 false, 3 the text "true"
        QTest::addColumn<bool>("verified");
        QTest::newRow("absent") << 0 << false;
        QTest::newRow("true") << 1 << true;
        QTest::newRow("false") << 2 << false;
        QTest::newRow("text, not a boolean") << 3 << false;
    }
    // Only a stored boolean true counts as verified; a missing key, false, or the string "true"
    // all read as not verified. The reader is built over the writer's backing, so it sees the
    // value as freshly loaded rather than from the writer's own state.
    void storedAgeFlagIsReadLeniently() {
        QFETCH(int, stored);
        QFETCH(bool, verified);
        MemoryPreferencesStore writer;
        const QString key = QString::fromLatin1(AgeVerificationPage::kPreferenceKey);
        if (stored == 1) writer.setBool(key, true);
        if (stored == 2) writer.setBool(key, false);
        if (stored == 3) writer.setString(key, QStringLiteral("true"));
        MemoryPreferencesStore reader(writer.backing());  // read after a reload, as another window wrote it

        std::optional<bool> answer;
        // The callback must not run inside hasVerifiedAge itself; QTRY_VERIFY then spins the event
        // loop until it does.
        AgeVerificationPage::hasVerifiedAge(reader, this, [&](bool v) { answer = v; });
        QVERIFY(!answer);  // asynchronous
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, verified);
    }

    // The flag must already be stored by the time the confirm callback runs, so code reacting to
    // confirmation can rely on it.
    void confirmingStoresTheFlagThenContinues() {
        MemoryPreferencesStore store;
        int confirmed = 0;
        bool storedWhenConfirmed = false;
        QList<int> exits;
        AgeVerificationPage page(
            store,
            [&] {
                ++confirmed;
                storedWhenConfirmed = store.getBool(QString::fromLatin1(AgeVerificationPage::kPreferenceKey)) == true;
            },
            nullptr, [&](int code) { exits.append(code); });
        // Every button must carry text before any is clicked, since the tests find buttons by
        // their text.
        QVERIFY(unnamedButtons(&page).isEmpty());
        button(&page, QStringLiteral("Tengo 18 años o más - Entrar"))->click();
        QCOMPARE(confirmed, 1);
        QVERIFY(storedWhenConfirmed);
        QVERIFY(exits.isEmpty());
    }

    // Declining calls the exit hook with 0 and never the confirm callback, and writes nothing: no
    // keys and a backing write counter of 0.
    void decliningExitsWithZeroAndStoresNothing() {
        MemoryPreferencesStore store;
        int confirmed = 0;
        QList<int> exits;
        AgeVerificationPage page(store, [&] { ++confirmed; }, nullptr, [&](int code) { exits.append(code); });
        button(&page, QStringLiteral("Soy menor de 18 años - Salir"))->click();
        QCOMPARE(exits, QList<int>{0});
        QCOMPARE(confirmed, 0);
        QVERIFY(store.keys().isEmpty());
        QCOMPARE(store.backing()->writes, 0);
    }

    // ---- ban and not-in-game screens ----
    void countdownRunsTheBackActionOnceAfter30Seconds_data() {
        QTest::addColumn<bool>("notInGame");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("server ban") << false << QStringLiteral("Volviendo a la pantalla de inicio en ");
        QTest::newRow("not in game") << true << QStringLiteral("Seleccionar otro servidor en ");
    }
    // Both rows share a 30 s countdown whose text drops by one per second. The back action runs
    // once when it reaches 0, and the countdown then stops, so 60 more seconds change nothing. The
    // braced fields are, in order, global ban, not-in-game, message, invite code and back action,
    // as the other tests' values show.
    void countdownRunsTheBackActionOnceAfter30Seconds() {
        QFETCH(bool, notInGame);
        QFETCH(QString, prefix);
        ManualScheduler clock;
        int backs = 0;
        BanScreen screen(clock, {false, notInGame, std::nullopt, std::nullopt, [&] { ++backs; }}, testAddresses(),
                         OpenedUrls().opener());
        QVERIFY(showsText(&screen, prefix + QStringLiteral("30 segundos...")));
        clock.advance(1s);
        QVERIFY(showsText(&screen, prefix + QStringLiteral("29 segundos...")));
        clock.advance(28s);
        QVERIFY(showsText(&screen, prefix + QStringLiteral("1 segundos...")));
        QCOMPARE(backs, 0);
        clock.advance(1s);
        QCOMPARE(backs, 1);
        clock.advance(60s);
        QCOMPARE(backs, 1);
        QVERIFY(!screen.isCounting());
    }

    // The first click on the back button runs the action; neither the second click nor the
    // countdown still pending at 5 s runs it again.
    void backNowStopsTheCountdown() {
        ManualScheduler clock;
        int backs = 0;
        BanScreen screen(clock, {false, false, QStringLiteral("Fuera"), std::nullopt, [&] { ++backs; }},
                         testAddresses(), OpenedUrls().opener());
        clock.advance(5s);
        auto* back = button(&screen, QStringLiteral("Volver ahora"));
        back->click();
        back->click();
        QCOMPARE(backs, 1);
        clock.advance(60s);
        QCOMPARE(backs, 1);
    }

    // A global ban schedules nothing on the clock and offers no way back. Its only action opens
    // the dashboard address from the test addresses, and the same address is also shown as text.
    void aGlobalBanNeverCountsNorGoesBack() {
        ManualScheduler clock;
        int backs = 0;
        OpenedUrls opened;
        BanScreen screen(clock, {true, false, std::nullopt, QStringLiteral("sierrazulrp"), [&] { ++backs; }},
                         testAddresses(), opened.opener());
        QVERIFY(showsText(&screen, QStringLiteral("BANEADO GLOBALMENTE")));
        QVERIFY(showsText(&screen, QStringLiteral("Has sido baneado globalmente de la plataforma.")));
        QVERIFY(!button(&screen, QStringLiteral("Volver ahora")));
        QVERIFY(!showsTextContaining(&screen, QStringLiteral("segundos")));
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(120s);
        QCOMPARE(backs, 0);

        button(&screen, QStringLiteral("Apelar en Dashboard"))->click();
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://api.example.test/dashboard"))});
        QVERIFY(showsText(&screen, QStringLiteral("api.example.test/dashboard")));
    }

    void appealAndHelpFollowTheDiscordCode_data() {
        QTest::addColumn<bool>("notInGame");
        QTest::addColumn<QString>("code");  // "<none>" for no code
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("server ban with code")
            << false << QStringLiteral("sierrazulrp") << QStringLiteral("Apelar en Discord")
            << QStringLiteral("discord.gg/sierrazulrp");
        QTest::newRow("server ban without code")
            << false << QStringLiteral("<none>") << QString()
            << QStringLiteral("Contacta con los administradores del servidor para apelar tu baneo.");
        QTest::newRow("server ban with empty code")
            << false << QString() << QString()
            << QStringLiteral("Contacta con los administradores del servidor para apelar tu baneo.");
        QTest::newRow("not in game with code") << true << QStringLiteral("sierrazulrp")
                                               << QStringLiteral("¿Necesitas ayuda? Discord")
                                               << QStringLiteral("1. Abre Roblox y únete al servidor de ER:LC");
        QTest::newRow("not in game with empty code") << true << QString() << QString()
                                                     << QStringLiteral("¡NO ESTÁS EN EL JUEGO!");
    }
    void appealAndHelpFollowTheDiscordCode() {
        QFETCH(bool, notInGame);
        QFETCH(QString, code);
        QFETCH(QString, buttonName);
        QFETCH(QString, expectedText);
        ManualScheduler clock;
        OpenedUrls opened;
        // Maps the marker to nullopt and every other value, even an empty string, to a present
        // code.
        const std::optional<QString> discord = code == QLatin1String("<none>") ? std::nullopt : std::optional(code);
        BanScreen screen(clock, {false, notInGame, std::nullopt, discord, [] {}}, testAddresses(), opened.opener());
        QVERIFY(showsText(&screen, expectedText));
        QVERIFY(unnamedButtons(&screen).isEmpty());
        // Either label counts, since the ban and not-in-game screens label the same invite link
        // differently.
        const bool anyDiscordButton = button(&screen, QStringLiteral("Apelar en Discord")) ||
                                      button(&screen, QStringLiteral("¿Necesitas ayuda? Discord"));
        QCOMPARE(anyDiscordButton, !buttonName.isEmpty());
        if (!buttonName.isEmpty()) {
            button(&screen, buttonName)->click();
            QCOMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://discord.gg/sierrazulrp"))});
        }
    }

    // A code with path traversal, a query and a fragment must still yield a link on the invite
    // host with no query or fragment. Its encoded path must contain exactly one slash, so the
    // whole code sits in a single path segment.
    void aDiscordCodeCannotLeaveTheInvitePath() {
        ManualScheduler clock;
        OpenedUrls opened;
        BanScreen screen(clock, {false, false, std::nullopt, QStringLiteral("../../evil.test/x?a=1#f"), [] {}},
                         testAddresses(), opened.opener());
        button(&screen, QStringLiteral("Apelar en Discord"))->click();
        QCOMPARE(opened.urls.size(), 1);
        const QUrl url = opened.urls.first();
        QCOMPARE(url.host(), QStringLiteral("discord.gg"));
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        QCOMPARE(url.path(QUrl::FullyEncoded).count(QLatin1Char('/')), 1);
    }

    void theServerMessageReplacesTheStandardText_data() {
        QTest::addColumn<bool>("notInGame");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ban with message") << false << QStringLiteral("Spam en el chat") << QStringLiteral("Spam en el chat");
        QTest::newRow("ban, empty message") << false << QString() << QStringLiteral("Has sido baneado de este servidor.");
        QTest::newRow("not in game") << true << QStringLiteral("No te vemos en el servidor")
                                     << QStringLiteral("No te vemos en el servidor");
        QTest::newRow("not in game, empty")
            << true << QString() << QStringLiteral("Debes estar conectado al servidor de ER:LC para usar esta aplicación.");
    }
    // A non-empty message replaces the screen's default line, and an empty one falls back to the
    // default text for that screen type.
    void theServerMessageReplacesTheStandardText() {
        QFETCH(bool, notInGame);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        ManualScheduler clock;
        BanScreen screen(clock, {false, notInGame, message, std::nullopt, [] {}}, testAddresses(),
                         OpenedUrls().opener());
        QVERIFY(showsText(&screen, shown));
    }

    // ---- network-block screen ----
    void blockScreenShowsTheDetailAndOffersItsLinks() {
        // The detail string is shown after an "Error: " prefix. Six links open in click order:
        // first the checker URL, carrying the backend host after its fragment marker, then the
        // five VPN buttons mapping in order to the test addresses' vpnUrls.
        OpenedUrls opened;
        int retries = 0;
        LaLigaBlockScreen screen([&] { ++retries; }, QStringLiteral("API returned status 503"), testAddresses(),
                                 opened.opener());
        QVERIFY(showsText(&screen, QStringLiteral("Error: API returned status 503")));
        QVERIFY(unnamedButtons(&screen).isEmpty());

        button(&screen, QStringLiteral("Verificar bloqueo en HayAhora"))->click();
        for (const QString& name : {QStringLiteral("ProtonVPN"), QStringLiteral("Cloudflare WARP"),
                                    QStringLiteral("Hotspot Shield"), QStringLiteral("Mullvad VPN"),
                                    QStringLiteral("NordVPN")}) {
            button(&screen, name)->click();
        }
        QCOMPARE(opened.urls.size(), 6);
        QCOMPARE(opened.urls[0].toString(),
                 QStringLiteral("https://checker.example.test/#comprobador&domain=api.example.test"));
        for (int i = 1; i <= 5; ++i) QCOMPARE(opened.urls[i], QUrl(testAddresses().vpnUrls[i - 1]));

        // Retry reaches the callback passed to the constructor.
        button(&screen, QStringLiteral("Reintentar conexión"))->click();
        QCOMPARE(retries, 1);
    }

    // With a nullopt detail, no text containing "Error: " appears, while the screen's title still
    // does.
    void blockScreenWithoutDetailShowsNoErrorLine() {
        LaLigaBlockScreen screen([] {}, std::nullopt, testAddresses(), OpenedUrls().opener());
        QVERIFY(!showsTextContaining(&screen, QStringLiteral("Error: ")));
        QVERIFY(showsText(&screen, QStringLiteral("CONEXIÓN BLOQUEADA")));
    }
};

QTEST_MAIN(GateScreensTest)
#include "tst_gate_screens.moc"
