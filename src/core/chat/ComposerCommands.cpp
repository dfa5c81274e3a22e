/*
 * Stateless text helpers for the chat composer. detect finds a leading /me or /do and the query
 * that filter matches against the suggestions. extractPlaceholders and fill handle %name%
 * templates, and commandLine builds the line to send.
 */
#include "core/chat/ComposerCommands.h"

#include <QRegularExpression>

namespace kaleidra {

// Matching runs on a lower-cased copy, so "/ME hola" is detected as "me" with query "hola". Input
// that starts with neither prefix, including a lone "/", gives none.
std::optional<ComposerCommands::Detected> ComposerCommands::detect(const QString& text) {
    const QString lower = text.toLower();
    for (const char* command : {"me", "do"}) {
        const QString bare = QStringLiteral("/") + QLatin1String(command);
        if (!lower.startsWith(bare)) continue;
        Detected detected{QLatin1String(command), {}};
        // Offsets are taken on the original text: lower-casing keeps these three
        // ASCII characters in place.
        if (lower == bare) {
            detected.query.clear();
        } else if (lower.startsWith(bare + QLatin1Char(' '))) {
            // mid(4) drops "/me " only. "/me  x" keeps one leading space, which filter later trims
            // away.
            detected.query = text.mid(4);
        } else {
            detected.query = text.mid(3);
        }
        return detected;
    }
    return std::nullopt;
}

QStringList ComposerCommands::filter(const QStringList& actions, const QString& query) {
    const QString needle = query.trimmed().toLower();
    // An empty query returns the input list unchanged, in its original case and order.
    if (needle.isEmpty()) return actions;
    QStringList out;
    for (const QString& action : actions) {
        if (action.toLower().contains(needle)) out.append(action);
    }
    return out;
}

// The pattern needs at least one non-% character, so "%%" is not a placeholder. Matches do not
// overlap: "%a%b%" yields only "a", because the search resumes at "b%". "%a% y %a%" yields "a"
// once.
QStringList ComposerCommands::extractPlaceholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("%([^%]+)%"));
    QStringList names;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!names.contains(name)) names.append(name);
    }
    return names;
}

QString ComposerCommands::fill(const QString& templateText, const QStringList& names, const QStringList& values) {
    // One pass over the template, so a typed value that itself looks like
    // "%name%" stays as the user wrote it.
    static const QRegularExpression pattern(QStringLiteral("%([^%]+)%"));
    QString result;
    qsizetype copied = 0;
    auto it = pattern.globalMatch(templateText);
    while (it.hasNext()) {
        const auto match = it.next();
        const qsizetype index = names.indexOf(match.captured(1));
        // A name not in `names` is left in the text as written, because `copied` does not move
        // past it. For example, fill("%x% en %y%", ["x"], ["A"]) gives "A en %y%".
        if (index < 0) continue;
        result += QStringView(templateText).mid(copied, match.capturedStart() - copied);
        // A name whose position is beyond `values` is removed and replaced with nothing.
        if (index < values.size()) result += values.at(index);
        copied = match.capturedEnd();
    }
    result += QStringView(templateText).mid(copied);
    return result;
}

QString ComposerCommands::commandLine(const QString& command, const QString& text) {
    return QLatin1Char('/') + command + QLatin1Char(' ') + text;
}

}  // namespace kaleidra
