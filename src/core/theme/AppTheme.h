#pragma once

#include "core/common/JsonRead.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kaleidra {

struct AppThemeResult;

// One colour theme: five interface colours (and any others a theme names) and
// one colour per team. Immutable once built; colours keep the order in which
// the theme lists them, which is the order they are written back in.
class AppTheme {
public:
    using Colors = QList<std::pair<QString, QColor>>;

    AppTheme() = default;
    AppTheme(QString id, QString name, Colors colors, Colors teams);

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const Colors& colors() const { return colors_; }
    const Colors& teams() const { return teams_; }

    // The named colour, or the fallback of the classic dark theme when the theme lacks it.
    QColor background() const;
    QColor surface() const;
    QColor primary() const;
    QColor text() const;
    QColor textSecondary() const;
    std::optional<QColor> color(const QString& name) const;

    // Under the team id in lower case, else in upper case, else grey 0xFF9E9E9E.
    QColor getTeamColor(const QString& team) const;

    // {"id", "name", "colors": {..., "teams": {...}}}, colours as "0xAARRGGBB".
    json::OrderedJson toJson() const;
    QString toJsonText() const;
    // Fails when "id" or "name" is missing or not a text, or "colors" or its
    // "teams" is there but not an object. Unreadable colour values are skipped.
    static AppThemeResult fromJson(const json::OrderedJson& object);
    // Also fails on text that is not JSON.
    static AppThemeResult fromJsonText(const QString& text);

    // A JSON string ("#RRGGBB", "0xAARRGGBB", decimal text) or integer; bits
    // above the lowest 32 are dropped. None for anything else.
    static std::optional<QColor> parseColor(const json::OrderedJson& value);
    // "0x" and the ARGB value in upper-case hexadecimal without leading zeros.
    static QString colorText(const QColor& color);

    bool operator==(const AppTheme& other) const;

private:
    QString id_;
    QString name_;
    Colors colors_;
    Colors teams_;
};

struct AppThemeResult {
    std::optional<AppTheme> theme;
    QString error;
    bool ok() const { return theme.has_value(); }
};

}  // namespace kaleidra
