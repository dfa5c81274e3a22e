/*
 * Exercises hotkey records, which pair a key with optional modifiers, an identifier and a scope
 * and are kept as JSON in users' files. It also exercises the LogicalKey table, which maps Qt
 * keys, stable ids, names and usage codes to one entry each. readAndWrite feeds a stored record to
 * HotkeyRecord::fromJson and either checks the refusal code or dumps toJson and compares the bytes
 * exactly, so member order and null versus empty lists matter. Other cases check fresh
 * identifiers, labels, ids that must never change, the consistency of every table entry, and which
 * raw ids fromId rejects or folds into another id.
 */
#include "core/settings/HotkeyRecord.h"
#include "core/settings/LogicalKey.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace kaleidra;

namespace {

// Version 4 UUID shape: lower-case hex, version digit 4, and variant digit 8, 9, a or b.
bool isUuidV4(const QString& text) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return shape.match(text).hasMatch();
}

// Unparseable text becomes a default Json value, which fromJson must then handle.
json::Json parsed(const char* text) { return json::parse(std::string_view(text)).value_or(json::Json()); }

}  // namespace

class HotkeyRecordTest : public QObject {
    Q_OBJECT
private slots:
    // Reading a stored record and writing it back. An expected "*" identifier means
    // "a fresh UUID"; an expected error code means the record is refused.
    void readAndWrite_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        // There are two refusal codes: invalid_keyboard_key for anything wrong with the key and
        // invalid_hotkey for the rest of the record; an empty code means the record is accepted.
        QTest::addColumn<QString>("error");
        const QString ok;
        const QString badKey = QStringLiteral("invalid_keyboard_key");
        const QString bad = QStringLiteral("invalid_hotkey");

        // Every expected output lists identifier, key, modifiers and scope in that order, so a
        // record already in that form comes back byte for byte.
        QTest::newRow("recorded form") << QByteArray(R"({"identifier":"i","key":{"keyId":1114373},"modifiers":["control","shift"],"scope":"system"})")
                                       << QByteArray(R"({"identifier":"i","key":{"keyId":1114373},"modifiers":["control","shift"],"scope":"system"})") << ok;
        // Modifiers keep their stored order rather than being sorted, and a missing scope is
        // written as system.
        QTest::newRow("modifier order kept") << QByteArray(R"({"identifier":"i","key":{"keyId":97},"modifiers":["meta","alt","shift"]})")
                                             << QByteArray(R"({"identifier":"i","key":{"keyId":97},"modifiers":["meta","alt","shift"],"scope":"system"})") << ok;
        // A null modifiers member is written back as null, which is distinct from an empty list.
        QTest::newRow("physical key") << QByteArray(R"({"identifier":"i","key":{"usageCode":458756},"modifiers":null,"scope":"inapp"})")
                                      << QByteArray(R"({"identifier":"i","key":{"usageCode":458756},"modifiers":null,"scope":"inapp"})") << ok;
        // In the recorded form, missing modifiers are written as null.
        QTest::newRow("bare keyboard usage") << QByteArray(R"({"identifier":"i","key":{"usageCode":62}})")
                                             << QByteArray(R"({"identifier":"i","key":{"usageCode":62},"modifiers":null,"scope":"system"})") << ok;
        // An unknown keyId is not fatal when a valid usageCode is present: the key falls back to
        // the usageCode, and keyId is dropped from the output.
        QTest::newRow("unknown keyId, usageCode second") << QByteArray(R"({"identifier":"i","key":{"keyId":1179647,"usageCode":458756}})")
                                                         << QByteArray(R"({"identifier":"i","key":{"usageCode":458756},"modifiers":null,"scope":"system"})") << ok;
        // A keyId given as text is accepted and written back as a number.
        QTest::newRow("keyId as text") << QByteArray(R"({"identifier":"i","key":{"keyId":"241"},"modifiers":["alt"]})")
                                       << QByteArray(R"({"identifier":"i","key":{"keyId":241},"modifiers":["alt"],"scope":"system"})") << ok;
        // Any scope other than inapp is written as system.
        QTest::newRow("no scope is system, odd scope too") << QByteArray(R"({"identifier":"i","key":{"keyId":97},"modifiers":[],"scope":"global"})")
                                                           << QByteArray(R"({"identifier":"i","key":{"keyId":97},"modifiers":[],"scope":"system"})") << ok;
        // Only a missing identifier is generated; a present one, even a single letter, is kept.
        QTest::newRow("no identifier") << QByteArray(R"({"key":{"keyId":97},"modifiers":["shift"]})")
                                       << QByteArray(R"({"identifier":"*","key":{"keyId":97},"modifiers":["shift"],"scope":"system"})") << ok;

        // Key refusals cover an unknown id with no fallback, an unknown usage, a control
        // character, a fractional id, and a key that is empty, absent or not an object.
        QTest::newRow("unknown keyId") << QByteArray(R"({"identifier":"i","key":{"keyId":1179647}})") << QByteArray() << badKey;
        QTest::newRow("unknown usage") << QByteArray(R"({"identifier":"i","key":{"usageCode":1}})") << QByteArray() << badKey;
        QTest::newRow("control character id") << QByteArray(R"({"identifier":"i","key":{"keyId":9}})") << QByteArray() << badKey;
        QTest::newRow("fractional keyId") << QByteArray(R"({"identifier":"i","key":{"keyId":97.5}})") << QByteArray() << badKey;
        QTest::newRow("empty key") << QByteArray(R"({"identifier":"i","key":{}})") << QByteArray() << badKey;
        QTest::newRow("no key") << QByteArray(R"({"identifier":"i","modifiers":["shift"]})") << QByteArray() << badKey;
        QTest::newRow("key not an object") << QByteArray(R"({"identifier":"i","key":"F5"})") << QByteArray() << badKey;
        // Record refusals cover an unknown modifier name, modifiers that are not a list, and a top
        // level that is not an object.
        QTest::newRow("unknown modifier") << QByteArray(R"({"identifier":"i","key":{"keyId":97},"modifiers":["hyper"]})") << QByteArray() << bad;
        QTest::newRow("modifiers not a list") << QByteArray(R"({"identifier":"i","key":{"keyId":97},"modifiers":"shift"})") << QByteArray() << bad;
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << QByteArray() << bad;

        // Older form: "keyCode" names a logical key, registered by its physical key.
        QTest::newRow("older form") << QByteArray(R"({"keyCode":"keyA","identifier":"o","scope":"system","modifiers":["control"]})")
                                    << QByteArray(R"({"identifier":"o","key":{"usageCode":458756},"modifiers":["control"],"scope":"system"})") << ok;
        // Older names match regardless of case ("F5"), missing modifiers become an empty list
        // rather than null, and any scope but inapp becomes system.
        QTest::newRow("older form, name case, no modifiers, odd scope") << QByteArray(R"({"keyCode":"F5","identifier":"o","scope":"x"})")
                                    << QByteArray(R"({"identifier":"o","key":{"usageCode":458814},"modifiers":[],"scope":"system"})") << ok;
        // In the older form, null modifiers are also written as an empty list.
        QTest::newRow("older form, inapp") << QByteArray(R"({"keyCode":"numpadEnter","identifier":"o","scope":"inapp","modifiers":null})")
                                    << QByteArray(R"({"identifier":"o","key":{"usageCode":458840},"modifiers":[],"scope":"inapp"})") << ok;
        // The older form needs a known name, an identifier and a scope; without the last two the
        // record is refused as a whole, not as a key.
        QTest::newRow("older form, unknown name") << QByteArray(R"({"keyCode":"keyÑ","identifier":"o","scope":"system"})") << QByteArray() << badKey;
        QTest::newRow("older form needs identifier") << QByteArray(R"({"keyCode":"keyA","scope":"system"})") << QByteArray() << bad;
        QTest::newRow("older form needs scope") << QByteArray(R"({"keyCode":"keyA","identifier":"o"})") << QByteArray() << bad;
        // A keyCode that is not text does not select the older form; the record is read in the
        // recorded form and keyCode is dropped.
        QTest::newRow("keyCode not text: recorded form") << QByteArray(R"({"keyCode":65,"identifier":"o","key":{"keyId":97}})")
                                    << QByteArray(R"({"identifier":"o","key":{"keyId":97},"modifiers":null,"scope":"system"})") << ok;
    }
    void readAndWrite() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        QFETCH(QString, error);
        const auto value = json::parse(std::string_view(stored.constData(), size_t(stored.size())));
        // The stored text must itself be valid JSON before fromJson is tried.
        QVERIFY(value);
        const HotkeyRecordResult result = HotkeyRecord::fromJson(*value);
        if (!error.isEmpty()) {
            QVERIFY(!result.ok());
            QCOMPARE(result.errorCode, error);
            if (error == QLatin1String("invalid_keyboard_key")) {
                // The message is checked only for the key refusal.
                QCOMPARE(result.errorMessage, QStringLiteral("Invalid keyboard key"));
            }
            return;
        }
        QVERIFY2(result.ok(), qPrintable(result.errorMessage));
        QByteArray out = QByteArray::fromStdString(json::dump(result.record->toJson()));
        if (written.contains("\"*\"")) {
            QVERIFY(isUuidV4(result.record->identifier));
            // Replacing the generated identifier with "*" lets the rest of the output be compared
            // exactly.
            out.replace(result.record->identifier.toUtf8(), "*");
        }
        QCOMPARE(out, written);
    }

    void missingIdentifierIsFreshOnEveryRead() {
        const auto value = parsed(R"({"key":{"keyId":97}})");
        const auto a = HotkeyRecord::fromJson(value);
        const auto b = HotkeyRecord::fromJson(value);
        QVERIFY(a.ok() && b.ok());
        // Two reads of the same record without an identifier give different identifiers, so the
        // identifier is not derived from the content.
        QVERIFY(a.record->identifier != b.record->identifier);
    }

    void createdRecordIsSystemWideWithUuid() {
        const auto f5 = LogicalKey::fromQtKey(Qt::Key_F5);
        QVERIFY(f5);
        const HotkeyRecord a = HotkeyRecord::create(*f5, {HotkeyModifier::Shift});
        const HotkeyRecord b = HotkeyRecord::create(*f5, {HotkeyModifier::Shift});
        QVERIFY(isUuidV4(a.identifier));
        QVERIFY(a.identifier != b.identifier);
        // create gives system scope and stores the key by its logical id.
        QCOMPARE(a.scope, HotkeyScope::System);
        QCOMPARE(a.key.keyId, std::optional<qint64>(f5->id));
        QCOMPARE(a.label(), QStringLiteral("Shift + F5"));
        // Dumping and parsing again must give an equal record, identifier included.
        const auto back = HotkeyRecord::fromJson(json::parse(json::dump(a.toJson())).value_or(json::Json()));
        QVERIFY(back.ok());
        QCOMPARE(*back.record, a);
    }

    void labels_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("label");
        // Modifier labels are shortened (control becomes Ctrl, meta becomes Win) and joined with "
        // + " before the key label.
        QTest::newRow("ctrl shift") << QByteArray(R"({"key":{"keyId":1114373},"modifiers":["control","shift"]})") << QStringLiteral("Ctrl + Shift + F5");
        QTest::newRow("windows key") << QByteArray(R"({"key":{"keyId":109},"modifiers":["meta"]})") << QStringLiteral("Win + M");
        // With null modifiers the label is the key label alone.
        QTest::newRow("null modifiers") << QByteArray(R"({"key":{"keyId":241},"modifiers":null})") << QStringLiteral("Ñ");
        // A usage-code key gets the same label as its logical key, here "Num Intro".
        QTest::newRow("physical key") << QByteArray(R"({"key":{"usageCode":458840},"modifiers":["alt"]})") << QStringLiteral("Alt + Num Intro");
    }
    void labels() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, label);
        const auto result = HotkeyRecord::fromJson(parsed(stored.constData()));
        QVERIFY(result.ok());
        QCOMPARE(result.record->label(), label);
    }

    // The ids are stored in users' files: these must never change.
    void keyIdsAreStable_data() {
        // The keypad flag tells numpad keys apart from keys that share a Qt key code with them.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("label");
        // Letters use the code of the lower-case character: A is 97, the same id that 'A' folds to
        // in fromId, and Ñ is 241.
        QTest::newRow("A") << int(Qt::Key_A) << false << qint64(97) << QStringLiteral("A");
        QTest::newRow("1") << int(Qt::Key_1) << false << qint64(49) << QStringLiteral("1");
        QTest::newRow("Ñ") << int(Qt::Key_Ntilde) << false << qint64(241) << QStringLiteral("Ñ");
        QTest::newRow("º") << int(Qt::Key_masculine) << false << qint64(0xBA) << QStringLiteral("º");
        QTest::newRow("space") << int(Qt::Key_Space) << false << qint64(32) << QStringLiteral("Espacio");
        // Named keys start at 0x110000, just past the last Unicode code point, so they cannot
        // clash with character ids.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false << qint64(0x110001) << QStringLiteral("Esc");
        QTest::newRow("Return") << int(Qt::Key_Return) << false << qint64(0x110004) << QStringLiteral("Intro");
        // Backtab, which Shift+Tab sends, maps to the same id and label as Tab.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << false << qint64(0x110002) << QStringLiteral("Tab");
        // F1 to F24 are consecutive: 0x110101 plus 23 is 0x110118.
        QTest::newRow("F1") << int(Qt::Key_F1) << false << qint64(0x110101) << QStringLiteral("F1");
        QTest::newRow("F24") << int(Qt::Key_F24) << false << qint64(0x110118) << QStringLiteral("F24");
        QTest::newRow("numpad 0") << int(Qt::Key_0) << true << qint64(0x110200) << QStringLiteral("Num 0");
        // Key_Enter counts as numpad Enter even without the keypad flag.
        QTest::newRow("numpad enter") << int(Qt::Key_Enter) << false << qint64(0x11020F) << QStringLiteral("Num Intro");
        QTest::newRow("numpad comma") << int(Qt::Key_Comma) << true << qint64(0x11020E) << QStringLiteral("Num .");
        // A keypad key that arrives as Home (num lock off) gets the ordinary Home id, not a numpad
        // one.
        QTest::newRow("numpad home, num lock off") << int(Qt::Key_Home) << true << qint64(0x110007) << QStringLiteral("Inicio");
        QTest::newRow("play/pause") << int(Qt::Key_MediaTogglePlayPause) << false << qint64(0x110304) << QStringLiteral("Reproducir/Pausa");
        // -1 marks keys that have no id: a modifier alone, an unknown key and a dead key.
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << false << qint64(-1) << QString();
        QTest::newRow("meta alone") << int(Qt::Key_Meta) << false << qint64(-1) << QString();
        QTest::newRow("unknown") << int(Qt::Key_unknown) << false << qint64(-1) << QString();
        QTest::newRow("dead acute") << int(Qt::Key_Dead_Acute) << false << qint64(-1) << QString();
    }
    void keyIdsAreStable() {
        QFETCH(int, qtKey);
        QFETCH(bool, keypad);
        QFETCH(qint64, id);
        QFETCH(QString, label);
        const auto key = LogicalKey::fromQtKey(qtKey, keypad);
        if (id < 0) {
            QVERIFY(!key);
            // Of these rows, only Shift and Meta count as modifier keys.
            QVERIFY(LogicalKey::isModifierQtKey(qtKey) == (qtKey == Qt::Key_Shift || qtKey == Qt::Key_Meta));
            return;
        }
        QVERIFY(key);
        QCOMPARE(key->id, id);
        QCOMPARE(key->label, label);
        // Looking the id up again gives the same label.
        QCOMPARE(LogicalKey::fromId(id)->label, label);
    }

    void everyListedKeyIsFoundByEachOfItsCodes() {
        QSet<qint64> ids;
        QSet<QString> names;
        QSet<quint32> usages;
        // Every table entry must have a unique id, a non-empty name that is unique ignoring case,
        // a non-zero unique usage code and a non-zero X11 keysym, and each lookup must lead back
        // to that entry.
        for (const LogicalKey& key : LogicalKey::table()) {
            const QString what = key.label;
            QVERIFY2(!ids.contains(key.id), qPrintable(what));
            ids.insert(key.id);
            QVERIFY2(LogicalKey::fromId(key.id)->id == key.id, qPrintable(what));
            QVERIFY2(LogicalKey::fromQtKey(key.qtKey, key.keypad)->id == key.id, qPrintable(what));
            QVERIFY2(!key.name.isEmpty() && !names.contains(key.name.toLower()), qPrintable(what));
            names.insert(key.name.toLower());
            QVERIFY2(LogicalKey::fromName(key.name)->id == key.id, qPrintable(what));
            QVERIFY2(key.usageCode && !usages.contains(key.usageCode), qPrintable(what));
            usages.insert(key.usageCode);
            QVERIFY2(LogicalKey::fromUsageCode(key.usageCode)->id == key.id, qPrintable(what));
            QVERIFY2(key.x11Keysym != 0, qPrintable(what));
        }
        // Every letter, digit and function key F1..F12 can be named in the older form.
        for (char c = 'A'; c <= 'Z'; ++c) QVERIFY(names.contains(QStringLiteral("key%1").arg(QChar(c)).toLower()));
        // Names were gathered lower-cased above, so digit and function names are looked up in
        // lower case.
        for (int d = 0; d <= 9; ++d) QVERIFY(names.contains(QStringLiteral("digit%1").arg(d)));
        for (int f = 1; f <= 12; ++f) QVERIFY(names.contains(QStringLiteral("f%1").arg(f)));
    }

    void idsOutsideTheSpaceAreUnknown_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<qint64>("canonical");
        // fromId refuses zero, negatives, control characters, surrogates, the unassigned start of
        // the named range and ids far beyond it.
        QTest::newRow("zero") << qint64(0) << qint64(-1);
        QTest::newRow("negative") << qint64(-97) << qint64(-1);
        QTest::newRow("control character") << qint64(0x1B) << qint64(-1);
        QTest::newRow("surrogate") << qint64(0xD800) << qint64(-1);
        QTest::newRow("first named id, unassigned") << qint64(0x110000) << qint64(-1);
        QTest::newRow("far beyond") << qint64(0x7FFFFFFFFFFFLL) << qint64(-1);
        // An upper-case letter folds to its lower-case id, while a character missing from the
        // table is still accepted as its own id.
        QTest::newRow("upper-case letter") << qint64('A') << qint64('a');
        QTest::newRow("unlisted character") << qint64(0xE7) << qint64(0xE7);
    }
    void idsOutsideTheSpaceAreUnknown() {
        QFETCH(qint64, id);
        QFETCH(qint64, canonical);
        const auto key = LogicalKey::fromId(id);
        // A canonical value of -1 means fromId must return nothing.
        if (canonical < 0) {
            QVERIFY(!key);
        } else {
            QVERIFY(key);
            QCOMPARE(key->id, canonical);
        }
    }
};

QTEST_GUILESS_MAIN(HotkeyRecordTest)
#include "tst_hotkey_record.moc"
