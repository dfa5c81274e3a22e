/*
 * Exercises the chat vocabulary helpers through Qt Test data-driven slots. Each _data slot
 * declares columns and adds rows, and QTest runs the matching slot once per row, fetching values
 * with QFETCH by column name. The cases pin down team-to-channel and team-to-group mapping,
 * channel parsing from text, audience expansion, postal-code extraction from entorno text,
 * selection of entornos for one team, and enum names. They also cover the message store's list
 * stability and the round-trip of every stored field. The tests share no state: each builds its
 * own store or message list.
 */
#include "chat/ChatTestPrinters.h"
#include "core/chat/ChatEnums.h"
#include "core/chat/EntornoMessage.h"
#include "core/chat/MessageStore.h"
#include "core/chat/TeamVocabulary.h"

#include <QSignalSpy>
#include <QTest>

using namespace kaleidra;

class ChatVocabularyTest : public QObject {
    Q_OBJECT
private slots:
    void channelForTeam_data();
    void channelForTeam();
    void channelFromText_data();
    void channelFromText();
    void audienceExpansion_data();
    void audienceExpansion();
    void extraerPostal_data();
    void extraerPostal();
    void entornosAddressedToTeam();
    void enumNames();
    void storeKeepsEveryLineAndStableLists();
    void storedLinesReadBackUnchanged();
};

void ChatVocabularyTest::channelForTeam_data() {
    QTest::addColumn<QString>("team");
    QTest::addColumn<RadioChannel>("channel");
    QTest::addColumn<QString>("group");
    QTest::newRow("CNP") << "CNP" << RadioChannel::policia << "Policia";
    // Team matching ignores case, so 'gc' and 'Pl' map to the police channel just as 'CNP' does.
    QTest::newRow("gc lower") << "gc" << RadioChannel::policia << "Policia";
    QTest::newRow("Pl mixed") << "Pl" << RadioChannel::policia << "Policia";
    QTest::newRow("Bomberos") << "Bomberos" << RadioChannel::bmb061pc << "061/BMB/PC";
    QTest::newRow("061") << "061" << RadioChannel::bmb061pc << "061/BMB/PC";
    QTest::newRow("pc") << "pc" << RadioChannel::bmb061pc << "061/BMB/PC";
    QTest::newRow("DT") << "dt" << RadioChannel::dt << "DT";
    // Teams outside the three groups still get the police channel but no audience group; the empty
    // expected group works because value_or turns a missing group into an empty string.
    QTest::newRow("civil falls back") << "civil" << RadioChannel::policia << "";
    QTest::newRow("unknown falls back") << "ejercito" << RadioChannel::policia << "";
    QTest::newRow("empty falls back") << "" << RadioChannel::policia << "";
}

void ChatVocabularyTest::channelForTeam() {
    QFETCH(QString, team);
    QFETCH(RadioChannel, channel);
    QFETCH(QString, group);
    QCOMPARE(TeamVocabulary::channelForTeam(team), channel);
    QCOMPARE(TeamVocabulary::audienceGroupOf(team).value_or(QString()), group);
}

void ChatVocabularyTest::channelFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<RadioChannel>("channel");
    QTest::newRow("policia") << "policia" << RadioChannel::policia;
    QTest::newRow("bmb061pc") << "bmb061pc" << RadioChannel::bmb061pc;
    QTest::newRow("dt") << "dt" << RadioChannel::dt;
    // Any text other than the exact lower-case names falls back to dt, including the empty string
    // and upper-case POLICIA, so this parsing is case-sensitive while channelForTeam is not.
    QTest::newRow("anything else is dt") << "marina" << RadioChannel::dt;
    QTest::newRow("empty is dt") << "" << RadioChannel::dt;
    QTest::newRow("case matters") << "POLICIA" << RadioChannel::dt;
}

void ChatVocabularyTest::channelFromText() {
    QFETCH(QString, text);
    QFETCH(RadioChannel, channel);
    QCOMPARE(radioChannelFromText(text), channel);
}

void ChatVocabularyTest::audienceExpansion_data() {
    QTest::addColumn<std::optional<QString>>("single");
    QTest::addColumn<QStringList>("teams");
    const QStringList seven{"CNP", "GC", "PL", "061", "BOMBEROS", "PC", "DT"};
    QTest::newRow("absent") << std::optional<QString>() << seven;
    QTest::newRow("TODOS") << std::optional<QString>("TODOS") << seven;
    QTest::newRow("todos lower") << std::optional<QString>("todos") << seven;
    // Any other single name is returned alone, upper-cased.
    QTest::newRow("one team upper-cased") << std::optional<QString>("gc") << QStringList{"GC"};
}

void ChatVocabularyTest::audienceExpansion() {
    QFETCH(std::optional<QString>, single);
    QFETCH(QStringList, teams);
    QCOMPARE(TeamVocabulary::expandAudience(single), teams);
}

void ChatVocabularyTest::extraerPostal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("postal");  // empty: none
    QTest::newRow("plain") << "incendio en postal 123" << "123";
    QTest::newRow("capitals and three spaces") << "robo en POSTAL   456 ahora" << "456";
    // Only the first match counts.
    QTest::newRow("first of two") << "postal 1 y postal 2" << "1";
    QTest::newRow("tab") << "postal\t77" << "77";
    // The word must be followed by at least one whitespace character (space or tab) and then
    // digits; 'postal123' and 'postal abc' give nothing.
    QTest::newRow("no space") << "postal123" << "";
    QTest::newRow("no digits") << "postal abc" << "";
    QTest::newRow("no word") << "calle 123" << "";
    // The word is matched anywhere, even at the end of a longer word.
    QTest::newRow("inside a word") << "codigopostal 9" << "9";
}

void ChatVocabularyTest::extraerPostal() {
    QFETCH(QString, text);
    QFETCH(QString, postal);
    QCOMPARE(EntornoMessage::extraerPostal(text).value_or(QString()), postal);
}

void ChatVocabularyTest::entornosAddressedToTeam() {
    // Builds a bare entorno line with only kind, body, target teams and postal code set.
    auto entorno = [](const QString& body, QStringList teams, std::optional<QString> postal) {
        ChatMessage m;
        m.kind = "entornos";
        m.body = body;
        m.targetTeams = std::move(teams);
        m.postalCode = std::move(postal);
        return m;
    };
    // A scene line is mixed in to show that only entornos are returned.
    ChatMessage sceneLine = ChatMessage::scene("a", "CNP", "no", std::nullopt);
    const QList<ChatMessage> lines{
        entorno("uno", {"CNP", "GC", "PL", "061", "BOMBEROS", "PC", "DT"}, QString("1")),
        entorno("dos", {"GC"}, QString("2")),
        entorno("tres", {"TODOS"}, std::nullopt),
        sceneLine,
        entorno("cuatro", {"CNP", "GC"}, QString("4")),
    };
    const auto forGc = EntornoMessage::addressedTo(lines, "gc");
    QCOMPARE(forGc.size(), 4);
    // targetLabel joins the target teams with ', ' in their stored order.
    QCOMPARE(forGc[0].targetLabel, "CNP, GC, PL, 061, BOMBEROS, PC, DT");
    QCOMPARE(forGc[1], (EntornoMessage{"GC", "dos", "2", {"GC"}}));
    // A missing postal code comes back as an empty string.
    QCOMPARE(forGc[2], (EntornoMessage{"TODOS", "tres", "", {"TODOS"}}));
    QCOMPARE(forGc[3].body, "cuatro");

    const auto forCivil = EntornoMessage::addressedTo(lines, "Civil");
    QCOMPARE(forCivil.size(), 1);
    QCOMPARE(forCivil[0].body, "tres");
}

void ChatVocabularyTest::enumNames() {
    QCOMPARE(printName(ChatTab::escenas), "ChatTab.escenas");
    QCOMPARE(printName(RadioChannel::bmb061pc), "RadioChannel.bmb061pc");
    QCOMPARE(printName(VoiceConnectionState::connecting), "VoiceConnectionState.connecting");
    // labelOf gives the accented display label, while printName gives Type.value.
    QCOMPARE(labelOf(RadioChannel::policia), "Policía");
    QCOMPARE(kindOf(ChatTab::entornos), "entornos");
}

void ChatVocabularyTest::storeKeepsEveryLineAndStableLists() {
    MessageStore store;
    QSignalSpy appended(&store, &MessageStore::appended);
    // list() creates an empty list for an unknown key, so contains is true afterwards, while find
    // on an unknown key returns nothing.
    const MessageLines& first = store.list("s1");
    QVERIFY(first.isEmpty());
    QVERIFY(store.contains("s1"));
    QVERIFY(!store.find("s2"));
    // Many new keys must not move an existing list (views hold on to it).
    for (int i = 0; i < 200; ++i) store.list(QString::number(i));
    // The bodies are the indices 0 to 4999, so order can be checked at both ends.
    for (int i = 0; i < 5000; ++i) store.append("s1", ChatMessage::system(QString::number(i)));
    QCOMPARE(&store.list("s1"), &first);
    QCOMPARE(first.size(), 5000);
    QCOMPARE(first.front().body, "0");
    QCOMPARE(first.back().body, "4999");
    QCOMPARE(appended.size(), 5000);
    // Each append emits appended once; the last emission carries the key and then 4999 twice, the
    // index of the 5000th line.
    QCOMPARE(appended.last(), (QVariantList{"s1", 4999, 4999}));
}

// Lines are packed on the way in; every field must come back as it went in,
// whatever the mix of kinds, repeated names and text sizes.
void ChatVocabularyTest::storedLinesReadBackUnchanged() {
    ChatMessage entorno;
    entorno.senderName = "Eva";
    entorno.senderTeam = "GC";
    entorno.body = "Robo en la sucursal";
    entorno.kind = "entornos";
    entorno.receivedAt = QDateTime::currentDateTimeUtc();
    entorno.targetTeams = QStringList{"CNP", "GC"};
    entorno.postalCode = "28013";
    ChatMessage blank;  // nothing set: no time, empty strings, no optionals
    ChatMessage entornoWithoutTeams = entorno;
    entornoWithoutTeams.targetTeams = std::nullopt;
    const QList<ChatMessage> lines{
        ChatMessage::system("Luis entró a la escena.", "u2"),
        ChatMessage::scene("Luis", "pl", "/me saluda 👋 con la mano, ñandú", "u2",
                           QDateTime::fromMSecsSinceEpoch(1700000000000)),
        ChatMessage::radio("Mar", "CNP", "10-4", "policia", std::nullopt),
        entorno,
        ChatMessage::scene("Luis", "pl", QString(70'000, QChar(u'á')), "u2"),  // longer than a text block
        blank,
        ChatMessage::scene("Luis", "PL", "", std::nullopt),
        entornoWithoutTeams,
        ChatMessage::radio("Mar", "CNP", QStringLiteral("línea\ncon salto"), "dt", "u9"),
    };
    MessageStore store;
    // Appending the list twice repeats names, kinds and texts, so the second copy must read back
    // the same as the first.
    for (int round = 0; round < 2; ++round) {
        for (const ChatMessage& line : lines) store.append("s1", line);
    }
    const MessageLines& stored = store.list("s1");
    QCOMPARE(stored.size(), 2 * lines.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // i % lines.size() maps both rounds onto the same source; with nine lines, stored index 11
        // compares against lines[2].
        const ChatMessage& expected = lines[i % lines.size()];
        QCOMPARE(stored[i], expected);
        // kindAt and channelAt read one field by index and must agree with the whole message.
        QCOMPARE(stored.kindAt(i), expected.kind);
        QCOMPARE(stored.channelAt(i), expected.channelName);
    }
    // tail(n) returns the last n lines, which here are the last two of the second round.
    QCOMPARE(stored.tail(2), lines.mid(lines.size() - 2));
    // A count above the size yields the whole list.
    QCOMPARE(stored.tail(100).size(), stored.size());
    QCOMPARE(stored.toList().first(), lines.first());
}

QTEST_GUILESS_MAIN(ChatVocabularyTest)
#include "tst_chat_vocabulary.moc"
