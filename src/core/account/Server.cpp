/*
 * Builds one Server from a JSON object of the server list and stops at the first member that is
 * missing or of the wrong type, giving that member as the reason.
 */
#include "Server.h"

#include "AccountJson.h"

#include <cmath>
#include <limits>

namespace kaleidra {

using namespace account_json;

std::optional<Server> Server::fromJson(const json::Json& object, QString* error) {
    // The reason is written only when the caller asked for it.
    auto fail = [error](QString why) -> std::optional<Server> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!object.is_object()) return fail(QStringLiteral("server is not an object"));

    Server server;
    struct Required {
        const char* name;
        QString* target;
    };
    // id, name and description must all be present strings; the first bad one ends the parse.
    for (const Required& r : {Required{"id", &server.id}, Required{"name", &server.name},
                              Required{"description", &server.description}}) {
        const Text text = optionalString(object, r.name);
        if (text.found == Found::Absent) return fail(missing(r.name));
        if (text.found == Found::WrongType) return fail(wrongType(r.name, "a string"));
        *r.target = text.value;
    }

    const auto favourite = object.find("favourite");
    // A null favourite counts as missing.
    if (favourite == object.end() || favourite->is_null()) return fail(missing("favourite"));
    if (!favourite->is_boolean()) return fail(wrongType("favourite", "a boolean"));
    server.favourite = favourite->get<bool>();

    const auto connected = object.find("connected");
    // connected may be absent or null, which leaves it at 0.
    if (connected != object.end() && !connected->is_null()) {
        if (!connected->is_number()) return fail(wrongType("connected", "a number"));
        if (connected->is_number_integer()) {
            // Unsigned values above the qint64 maximum are clamped: 18446744073709551615 becomes
            // 9223372036854775807.
            server.connected = connected->is_number_unsigned()
                                   ? static_cast<qint64>(std::min<std::uint64_t>(connected->get<std::uint64_t>(),
                                                                                 std::numeric_limits<qint64>::max()))
                                   : connected->get<std::int64_t>();
        } else {
            // Fractions are cut toward zero (12.9 gives 12, -3.7 gives -3); NaN, infinities and
            // magnitudes above 9e18 are refused, which keeps the cast within qint64.
            const double value = std::trunc(connected->get<double>());
            if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return fail(wrongType("connected", "a count"));
            server.connected = static_cast<qint64>(value);
        }
    }

    const Text image = optionalString(object, "image");
    if (image.found == Found::WrongType) return fail(wrongType("image", "a string"));
    // Only a string found as Ok sets image; any other outcome that is not an error leaves it
    // empty.
    if (image.found == Found::Ok) server.image = image.value;

    return server;
}

}  // namespace kaleidra
