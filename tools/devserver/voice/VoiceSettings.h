#pragma once

#include "core/common/JsonRead.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kaleidra::devserver {

// The "voice" member of the devserver configuration: the LiveKit-compatible room
// server at "/rtc".
struct VoiceSettings {
    struct IceServer {
        QStringList urls;
        QString username;
        QString credential;
    };

    bool enabled = true;
    int maxRooms = 32;
    int maxParticipantsPerRoom = 16;
    int iceTimeoutMs = 20000;   // a participant whose subscriber connection is not up by then is dropped
    int pingIntervalSeconds = 5;
    int pingTimeoutSeconds = 15;
    int speakerIntervalMs = 400;
    int jitterLatencyMs = 0;    // receive jitter buffer of the publisher connections (0: none)
    qint64 maxSignalBytes = 262144;
    bool forceRelay = false;    // tells clients to use relayed candidates only
    std::vector<IceServer> iceServers;  // sent in every join response (e.g. a coturn for relay tests)

    // Missing members keep their defaults; a wrong type or range is an error.
    static std::optional<VoiceSettings> fromJson(const json::Json& object, QString* error);
};

}  // namespace kaleidra::devserver
