#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <string_view>

// Lenient reading of server payloads and stored JSON: absent or null members take
// the caller's default, values are turned into text where text is expected, and
// alternative member names are tried in the order given. Nothing here throws.
namespace kaleidra::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Names = std::initializer_list<std::string_view>;

// Parses without throwing; nullopt for anything that is not valid JSON.
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(const QString& text);
std::optional<Json> parseObject(std::string_view text);  // nullopt unless a JSON object

// The value's text form: strings as they are, integers without a decimal point,
// booleans "true"/"false", null as empty text, containers as compact JSON.
QString textOf(const Json& value);

// The first member among `names` that is present and not null, or nullptr.
const Json* member(const Json& object, Names names);

QString readString(const Json& object, Names names, const QString& fallback = {});
std::optional<QString> readOptionalString(const Json& object, Names names);
// Integers from numbers or numeric text; anything else gives the fallback.
qint64 readInt(const Json& object, Names names, qint64 fallback = 0);
std::optional<qint64> readOptionalInt(const Json& object, Names names);
double readDouble(const Json& object, Names names, double fallback = 0.0);
// true/false, or the texts "true"/"false"; anything else gives the fallback.
bool readBool(const Json& object, Names names, bool fallback = false);
// A list of the text forms of the array's elements; not an array gives an empty list.
QStringList readStringList(const Json& object, Names names);
// The member if it is an object, else an empty object.
const Json& readObject(const Json& object, Names names);
// The member if it is an array, else an empty array.
const Json& readArray(const Json& object, Names names);

std::optional<qint64> toInt(const Json& value);
std::string toStd(const QString& text);
QString fromStd(const std::string& text);

// Compact serialisation that never throws on invalid UTF-8 (replaced by U+FFFD).
std::string dump(const Json& value);
std::string dump(const OrderedJson& value);

}  // namespace kaleidra::json
