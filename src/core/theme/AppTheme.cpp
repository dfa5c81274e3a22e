/*
 * Converts colour themes between JSON and AppTheme and answers colour lookups. fromJsonText parses
 * text, and fromJson checks id, name and colors, then lets readColors turn each value through
 * parseColor, dropping what it cannot read. toJson goes back through writeColors and colorText,
 * nesting team colours under colors.teams, where fromJson reads them. Lookups scan the ordered
 * lists by exact name and fall back to fixed colours.
 */
#include "AppTheme.h"

#include <QRegularExpression>

namespace kaleidra {

namespace {

using json::OrderedJson;

constexpr QRgb kGrey = 0xFF9E9E9E;

QColor argb(quint32 value) { return QColor::fromRgba(value); }

std::optional<QColor> find(const AppTheme::Colors& colors, const QString& name) {
    for (const auto& [key, color] : colors) {
        if (key == name) return color;
    }
    return std::nullopt;
}

QColor named(const AppTheme::Colors& colors, const char* name, quint32 fallback) {
    return find(colors, QLatin1String(name)).value_or(argb(fallback));
}

// The first '#' becomes "0xff", so "#448AFF" reads as 0xFF448AFF with full alpha, and "#80448AFF"
// reads as 0xFF80448AFF, whose top byte parseColor later drops. Hex takes 1 to 16 digits, which
// always fit in 64 bits; anything else must be optionally signed decimal.
std::optional<quint64> parseColorText(QString text) {
    text = text.trimmed();
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) text.replace(hash, 1, QStringLiteral("0xff"));
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{1,16}$"));
        const QString digits = text.mid(2);
        if (!hex.match(digits).hasMatch()) return std::nullopt;
        const quint64 value = digits.toULongLong(&ok, 16);
        return ok ? std::optional<quint64>(value) : std::nullopt;
    }
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    // A negative number wraps in the cast: "-1" gives all bits set and so 0xFFFFFFFF after
    // masking. Text beyond the qint64 range fails toLongLong and gives none.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<quint64>(quint64(value)) : std::nullopt;
}

// Appends in the object's own order, so the theme keeps the listing order. skipTeams keeps the
// nested "teams" object out of the interface colours, and values parseColor rejects are left out
// without an error.
void readColors(const OrderedJson& object, AppTheme::Colors& out, bool skipTeams) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (skipTeams && it.key() == "teams") continue;
        if (const auto color = AppTheme::parseColor(it.value())) out.append({json::fromStd(it.key()), *color});
    }
}

OrderedJson writeColors(const AppTheme::Colors& colors) {
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, color] : colors) object[key.toStdString()] = AppTheme::colorText(color).toStdString();
    return object;
}

AppThemeResult failure(const QString& error) { return {std::nullopt, error}; }

}  // namespace

AppTheme::AppTheme(QString id, QString name, Colors colors, Colors teams)
    : id_(std::move(id)), name_(std::move(name)), colors_(std::move(colors)), teams_(std::move(teams)) {}

QColor AppTheme::background() const { return named(colors_, "background", 0xFF1A1A1A); }
QColor AppTheme::surface() const { return named(colors_, "surface", 0xFF2A2A2A); }
QColor AppTheme::primary() const { return named(colors_, "primary", 0xFF448AFF); }
QColor AppTheme::text() const { return named(colors_, "text", 0xFFFFFFFF); }
QColor AppTheme::textSecondary() const { return named(colors_, "textSecondary", 0xB3FFFFFF); }
std::optional<QColor> AppTheme::color(const QString& name) const { return find(colors_, name); }

// "CNP" and "cnp" both find a key stored as "cnp"; a key stored in mixed case is never reached.
QColor AppTheme::getTeamColor(const QString& team) const {
    if (auto c = find(teams_, team.toLower())) return *c;
    if (auto c = find(teams_, team.toUpper())) return *c;
    return argb(kGrey);
}

std::optional<QColor> AppTheme::parseColor(const OrderedJson& value) {
    std::optional<quint64> raw;
    // Unsigned is tested first because a non-negative JSON integer also counts as an integer.
    // Floats, booleans, null, arrays and objects give none.
    if (value.is_number_unsigned()) {
        raw = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        raw = quint64(value.get<std::int64_t>());
    } else if (value.is_string()) {
        raw = parseColorText(json::fromStd(value.get_ref<const std::string&>()));
    }
    if (!raw) return std::nullopt;
    return argb(quint32(*raw & 0xFFFFFFFFu));
}

QString AppTheme::colorText(const QColor& color) {
    // No zero padding: 0x0A0B0C0D is written "0xA0B0C0D", which parseColorText still reads back
    // because it accepts 1 to 16 hex digits.
    return QStringLiteral("0x") + QString::number(color.rgba(), 16).toUpper();
}

OrderedJson AppTheme::toJson() const {
    OrderedJson colors = writeColors(colors_);
    // Teams go inside "colors" and are omitted when empty, which is where fromJson looks for them.
    if (!teams_.isEmpty()) colors["teams"] = writeColors(teams_);
    OrderedJson out = OrderedJson::object();
    out["id"] = id_.toStdString();
    out["name"] = name_.toStdString();
    out["colors"] = std::move(colors);
    return out;
}

QString AppTheme::toJsonText() const { return json::fromStd(json::dump(toJson())); }

AppThemeResult AppTheme::fromJson(const OrderedJson& object) {
    if (!object.is_object()) return failure(QStringLiteral("el tema no es un objeto JSON"));
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string()) return failure(QStringLiteral("falta \"id\" o no es un texto"));
    const auto name = object.find("name");
    if (name == object.end() || !name->is_string()) return failure(QStringLiteral("falta \"name\" o no es un texto"));

    // A missing or null "colors" is no error: the theme is built with empty lists and the
    // accessors then return their fallbacks.
    Colors colors;
    Colors teams;
    const auto colorsMember = object.find("colors");
    if (colorsMember != object.end() && !colorsMember->is_null()) {
        if (!colorsMember->is_object()) return failure(QStringLiteral("\"colors\" no es un objeto"));
        const auto teamsMember = colorsMember->find("teams");
        if (teamsMember != colorsMember->end() && !teamsMember->is_null()) {
            if (!teamsMember->is_object()) return failure(QStringLiteral("\"teams\" no es un objeto"));
            readColors(*teamsMember, teams, false);
        }
        readColors(*colorsMember, colors, true);
    }
    return {AppTheme(json::fromStd(id->get_ref<const std::string&>()),
                     json::fromStd(name->get_ref<const std::string&>()), std::move(colors), std::move(teams)),
            {}};
}

AppThemeResult AppTheme::fromJsonText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // With exceptions off, bad input produces a discarded value instead of throwing, and that
    // value is turned into an error result.
    const OrderedJson parsed = OrderedJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (parsed.is_discarded()) return failure(QStringLiteral("el texto no es JSON válido"));
    return fromJson(parsed);
}

bool AppTheme::operator==(const AppTheme& other) const {
    // Colours compare as ordered lists, so two themes with the same colours listed in a different
    // order are unequal.
    return id_ == other.id_ && name_ == other.name_ && colors_ == other.colors_ && teams_ == other.teams_;
}

}  // namespace kaleidra
