/*
 * Checks the composer's slash-command helpers. detect recognises /me and /do at the very start of
 * the text and splits off the rest as a query, and filter narrows a suggestion list by that query.
 * extractPlaceholders and hasPlaceholders find %name% slots in a suggestion, and fill substitutes
 * values for them. The fill test takes its names from extractPlaceholders, so the two are
 * exercised in the order a caller would use them. Each slot runs once per row of its _data
 * partner.
 */
#include "core/chat/ComposerCommands.h"

#include <QTest>

using namespace kaleidra;

class ComposerCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void filter_data();
    void filter();
    void placeholders_data();
    void placeholders();
    void fill_data();
    void fill();
};

void ComposerCommandsTest::detect_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isCommand");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("query");

    QTest::newRow("bare /me") << "/me" << true << "me" << "";
    QTest::newRow("capitals") << "/ME" << true << "me" << "";
    QTest::newRow("space then word") << "/me mir" << true << "me" << "mir";
    // The command is lower-cased while the query keeps its case.
    QTest::newRow("capitals and space") << "/Me MIR" << true << "me" << "MIR";
    // Without a space the command is the first three characters, so '/mestre' gives me with query
    // 'stre' and '/dormir' gives do with 'rmir'.
    QTest::newRow("no space: after third char") << "/mestre" << true << "me" << "stre";
    QTest::newRow("word starting with /do") << "/dormir" << true << "do" << "rmir";
    QTest::newRow("bare /do") << "/do" << true << "do" << "";
    QTest::newRow("/do with space") << "/do se" << true << "do" << "se";
    // A trailing space alone leaves an empty query.
    QTest::newRow("only a space after") << "/me " << true << "me" << "";
    QTest::newRow("plain text") << "hola" << false << "" << "";
    QTest::newRow("command later in text") << "hola /me" << false << "" << "";
    // The slash must be the first character; any text before it, even one space, means no command.
    QTest::newRow("leading space") << " /me" << false << "" << "";
    QTest::newRow("slash only") << "/" << false << "" << "";
    // Only me and do are recognised.
    QTest::newRow("other command") << "/mp" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
}

void ComposerCommandsTest::detect() {
    QFETCH(QString, text);
    QFETCH(bool, isCommand);
    QFETCH(QString, command);
    QFETCH(QString, query);
    const auto detected = ComposerCommands::detect(text);
    QCOMPARE(detected.has_value(), isCommand);
    // command and query are only checked when a command was found.
    if (detected) {
        QCOMPARE(detected->command, command);
        QCOMPARE(detected->query, query);
    }
}

void ComposerCommandsTest::filter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // Matching is a case-insensitive substring test on the trimmed query, and results keep list
    // order; 'A' returns all four because each entry contains an a.
    const QStringList all{"se levanta", "se acuesta", "mira alrededor", "Saca el ARMA"};
    QTest::newRow("empty gives all") << "" << all;
    // A query of only spaces counts as empty and returns the whole list.
    QTest::newRow("blank gives all") << "   " << all;
    QTest::newRow("part of a word") << "ev" << QStringList{"se levanta"};
    QTest::newRow("any case, list order") << "A" << all;
    QTest::newRow("upper query, lower entry") << "MIRA" << QStringList{"mira alrededor"};
    QTest::newRow("lower query, upper entry") << "arma" << QStringList{"Saca el ARMA"};
    QTest::newRow("padded query") << "  acue " << QStringList{"se acuesta"};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

void ComposerCommandsTest::filter() {
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // The list is repeated here because the _data rows carry only the query and the expected
    // result.
    const QStringList all{"se levanta", "se acuesta", "mira alrededor", "Saca el ARMA"};
    QCOMPARE(ComposerCommands::filter(all, query), expected);
}

void ComposerCommandsTest::placeholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("none") << "se levanta" << QStringList{};
    QTest::newRow("two in order") << "saca %arma% y apunta a %persona%" << QStringList{"arma", "persona"};
    // Each name is listed once, at its first position.
    QTest::newRow("repeated once") << "%x% mira a %x%" << QStringList{"x"};
    // A single percent with no closing partner is plain text.
    QTest::newRow("lone percent") << "subió un 50% el precio" << QStringList{};
    // '%%' encloses an empty name, which is not counted.
    QTest::newRow("adjacent percents") << "ruido %% fuerte" << QStringList{};
    QTest::newRow("case sensitive") << "%Arma% %arma%" << QStringList{"Arma", "arma"};
    QTest::newRow("spaces inside") << "ve %un coche%" << QStringList{"un coche"};
    // In '%a%b%' the second percent closes a, and the final percent has no partner, so only a is
    // found.
    QTest::newRow("three percents") << "%a%b%" << QStringList{"a"};
}

void ComposerCommandsTest::placeholders() {
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(ComposerCommands::extractPlaceholders(text), names);
    QCOMPARE(ComposerCommands::hasPlaceholders(text), !names.isEmpty());
}

void ComposerCommandsTest::fill_data() {
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two names") << "saca %arma% y apunta a %persona%" << QStringList{"una pistola", "Juan"}
                               << "saca una pistola y apunta a Juan";
    // Every occurrence of a name takes that name's value.
    QTest::newRow("repeated name") << "%x% mira a %x%" << QStringList{"Ana"} << "Ana mira a Ana";
    QTest::newRow("empty value") << "saca %arma%" << QStringList{""} << "saca ";
    // Names and values pair by index; a name with no value becomes an empty string.
    QTest::newRow("missing value") << "%a% y %b%" << QStringList{"uno"} << "uno y ";
    // Inserted values are not scanned again, so a value that looks like a placeholder stays as
    // typed.
    QTest::newRow("value looking like a placeholder stays")
        << "%a% y %b%" << QStringList{"%b%", "dos"} << "%b% y dos";
    QTest::newRow("lone percent kept") << "%x% al 5%" << QStringList{"Ana"} << "Ana al 5%";
}

void ComposerCommandsTest::fill() {
    QFETCH(QString, templateText);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    const QStringList names = ComposerCommands::extractPlaceholders(templateText);
    QCOMPARE(ComposerCommands::fill(templateText, names, values), expected);
}

QTEST_GUILESS_MAIN(ComposerCommandsTest)
#include "tst_composer_commands.moc"
