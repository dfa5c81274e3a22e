/*
 * Reads JSON leniently on top of nlohmann::json. Parsing reports failure as nullopt instead of
 * throwing, and member() picks the first listed name that holds a non-null value. Each read
 * function builds on member(), converting what it finds and falling back to the caller's default
 * when the member is missing or of an unusable kind. textOf gives every value a text form, and
 * readObject/readArray return references to shared empty containers, so callers can chain reads
 * without checks.
 */
#include "JsonRead.h"

#include <cmath>

namespace kaleidra::json {

namespace {
// Function-local statics, so readObject and readArray can return a reference that stays valid when
// the member is absent.
const Json& emptyObject() {
    static const Json value = Json::object();
    return value;
}
const Json& emptyArray() {
    static const Json value = Json::array();
    return value;
}

QString doubleText(double v) {
    // Whole numbers below 1e15 in magnitude print as an integer followed by ".0", so 3.0 gives
    // "3.0"; other values use 17 significant digits, so 0.1 gives "0.10000000000000001".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        return QString::number(static_cast<qint64>(v)) + QStringLiteral(".0");
    }
    return QString::number(v, 'g', 17);
}
}  // namespace

std::optional<Json> parse(std::string_view text) {
    // With exceptions off, a syntax error yields a discarded value, which is mapped to nullopt.
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> parse(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::optional<Json> parseObject(std::string_view text) {
    auto value = parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

QString textOf(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return {};
        case Json::value_t::string:
            return fromStd(value.get_ref<const std::string&>());
        case Json::value_t::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::number_integer:
            return QString::number(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return QString::number(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return doubleText(value.get<double>());
        default:
            return fromStd(dump(value));
    }
}

const Json* member(const Json& object, Names names) {
    if (!object.is_object()) return nullptr;
    for (std::string_view name : names) {
        auto it = object.find(std::string(name));
        // A null member counts as absent: with {"a":null,"b":1} and names {"a","b"}, the result is
        // the value of b.
        if (it != object.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

QString readString(const Json& object, Names names, const QString& fallback) {
    const Json* value = member(object, names);
    return value ? textOf(*value) : fallback;
}

std::optional<QString> readOptionalString(const Json& object, Names names) {
    const Json* value = member(object, names);
    if (!value) return std::nullopt;
    return textOf(*value);
}

// Floats are truncated toward zero (2.9 gives 2, -2.9 gives -2), and the 9.2e18 bound keeps the
// cast within qint64. Text is trimmed first, so " 42 " gives 42, while "4.5" and booleans give
// nullopt.
std::optional<qint64> toInt(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = fromStd(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

qint64 readInt(const Json& object, Names names, qint64 fallback) {
    return readOptionalInt(object, names).value_or(fallback);
}

std::optional<qint64> readOptionalInt(const Json& object, Names names) {
    const Json* value = member(object, names);
    if (!value) return std::nullopt;
    return toInt(*value);
}

double readDouble(const Json& object, Names names, double fallback) {
    const Json* value = member(object, names);
    if (!value) return fallback;
    // Integer and unsigned members are converted to double here too.
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double parsed = fromStd(value->get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (ok) return parsed;
    }
    return fallback;
}

bool readBool(const Json& object, Names names, bool fallback) {
    const Json* value = member(object, names);
    if (!value) return fallback;
    // Only exact lowercase text counts, so "TRUE" or the number 1 gives the fallback.
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        if (s == "true") return true;
        if (s == "false") return false;
    }
    return fallback;
}

QStringList readStringList(const Json& object, Names names) {
    QStringList out;
    const Json* value = member(object, names);
    if (!value || !value->is_array()) return out;
    out.reserve(static_cast<qsizetype>(value->size()));
    // Null elements become empty strings rather than being skipped, so positions match the array.
    for (const Json& element : *value) out.append(textOf(element));
    return out;
}

// The returned reference points into object, so it is valid only while object lives.
const Json& readObject(const Json& object, Names names) {
    const Json* value = member(object, names);
    return (value && value->is_object()) ? *value : emptyObject();
}

const Json& readArray(const Json& object, Names names) {
    const Json* value = member(object, names);
    return (value && value->is_array()) ? *value : emptyArray();
}

std::string toStd(const QString& text) { return text.toStdString(); }

QString fromStd(const std::string& text) {
    // The explicit size keeps embedded NUL characters.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace kaleidra::json
