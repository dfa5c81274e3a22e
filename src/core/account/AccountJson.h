#pragma once

#include "core/common/JsonRead.h"

#include <QString>

#include <optional>

// Strict member readers shared by the account records: they tell "absent" from
// "present with the wrong type", which the lenient readers of JsonRead.h do not.
namespace kaleidra::account_json {

enum class Found { Absent, Ok, WrongType };

struct Text {
    Found found = Found::Absent;
    QString value;
};

// Absent or null: Absent. A string: Ok. Anything else: WrongType.
inline Text optionalString(const json::Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) return {Found::WrongType, {}};
    return {Found::Ok, json::fromStd(it->get_ref<const std::string&>())};
}

inline QString wrongType(const char* name, const char* expected) {
    return QStringLiteral("member \"%1\" is not %2").arg(QLatin1String(name), QLatin1String(expected));
}

inline QString missing(const char* name) { return QStringLiteral("member \"%1\" is missing").arg(QLatin1String(name)); }

}  // namespace kaleidra::account_json
