#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// The composer's text rules: /me and /do detection, the filtered suggestion
// list, and %placeholder% templates.
class ComposerCommands {
public:
    static constexpr int kMaxLength = 300;

    struct Detected {
        QString command;  // "me" or "do"
        QString query;
        bool operator==(const Detected&) const = default;
    };
    // "/me" and "/do" in any case start a command. The query is empty for the bare
    // command, the text after "/me " when a space follows, else the text after the
    // first three characters ("/mestre" queries "stre").
    static std::optional<Detected> detect(const QString& text);

    // The whole list for an empty (trimmed) query, else the entries containing it,
    // ignoring case, in list order.
    static QStringList filter(const QStringList& actions, const QString& query);

    // Names of the "%name%" runs, left to right, each once.
    static QStringList extractPlaceholders(const QString& text);
    static bool hasPlaceholders(const QString& text) { return !extractPlaceholders(text).isEmpty(); }

    // Replaces every "%name%" with the value at the name's position; a missing
    // value counts as empty. Values are inserted as typed, never read again.
    static QString fill(const QString& templateText, const QStringList& names, const QStringList& values);

    // "/" + command + " " + text.
    static QString commandLine(const QString& command, const QString& text);
};

}  // namespace kaleidra
