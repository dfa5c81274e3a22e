/*
 * Parses the "voice" configuration object into VoiceSettings, starting from the struct's defaults
 * and overwriting only the members present in the JSON. A small Reader keeps the first error it
 * meets and skips every later read, so the reported message always names the first bad member. ICE
 * servers are read only when every scalar member passed. The result is either complete settings or
 * nullopt with the error text.
 */
#include "VoiceSettings.h"

#include <limits>

namespace kaleidra::devserver {

namespace {

// Shared by all reads of one object: error doubles as a stop flag, so the call order in fromJson
// decides which fault is reported.
struct Reader {
    const json::Json& object;
    QString error;

    void number(const char* name, int& target, int min, int max) {
        const json::Json* value = json::member(object, {name});
        // An absent member leaves the target at its default, and once an error is set the target
        // is never touched.
        if (!value || !error.isEmpty()) return;
        const auto n = json::toInt(*value);
        // A non-integer and an out-of-range value get the same message, e.g. "maxRooms": 100001
        // reports "from 0 to 100000" and maxRooms stays 32.
        if (!n || *n < min || *n > max) {
            error = QStringLiteral("\"voice\".\"%1\" must be an integer from %2 to %3").arg(QLatin1String(name)).arg(min).arg(max);
            return;
        }
        target = static_cast<int>(*n);
    }
    void flag(const char* name, bool& target) {
        const json::Json* value = json::member(object, {name});
        if (!value || !error.isEmpty()) return;
        if (!value->is_boolean()) {
            error = QStringLiteral("\"voice\".\"%1\" must be true or false").arg(QLatin1String(name));
            return;
        }
        target = value->get<bool>();
    }
};

}  // namespace

std::optional<VoiceSettings> VoiceSettings::fromJson(const json::Json& object, QString* error) {
    VoiceSettings s;
    Reader r{object, {}};
    r.flag("enabled", s.enabled);
    r.number("maxRooms", s.maxRooms, 0, 100000);
    r.number("maxParticipantsPerRoom", s.maxParticipantsPerRoom, 0, 1000);
    r.number("iceTimeoutMs", s.iceTimeoutMs, 100, 3600000);
    r.number("pingIntervalSeconds", s.pingIntervalSeconds, 1, 3600);
    r.number("pingTimeoutSeconds", s.pingTimeoutSeconds, 1, 3600);
    r.number("speakerIntervalMs", s.speakerIntervalMs, 50, 60000);
    r.number("jitterLatencyMs", s.jitterLatencyMs, 0, 2000);
    // The field is qint64 but Reader only fills ints, so the value round-trips through a local;
    // the upper bound 16 << 20 = 16777216 fits an int.
    int maxSignal = static_cast<int>(s.maxSignalBytes);
    r.number("maxSignalBytes", maxSignal, 4096, 16 << 20);
    s.maxSignalBytes = maxSignal;
    r.flag("forceRelay", s.forceRelay);
    if (r.error.isEmpty()) {
        for (const json::Json& item : json::readArray(object, {"iceServers"})) {
            IceServer server;
            const json::Json* urls = json::member(item, {"urls"});
            // "urls" may be one string or a list of strings; an entry that yields no URL ends the
            // loop, and since nullopt is returned the servers already read are dropped too.
            if (urls && urls->is_string()) server.urls << json::textOf(*urls);
            else server.urls = json::readStringList(item, {"urls"});
            server.username = json::readString(item, {"username"});
            server.credential = json::readString(item, {"credential"});
            if (server.urls.isEmpty()) {
                r.error = QStringLiteral("every \"voice\".\"iceServers\" entry needs \"urls\"");
                break;
            }
            s.iceServers.push_back(std::move(server));
        }
    }
    if (!r.error.isEmpty()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return s;
}

}  // namespace kaleidra::devserver
