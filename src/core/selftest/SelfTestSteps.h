#pragma once

#include "core/common/Scheduler.h"
#include "core/selftest/ConnectionSelfTest.h"

#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

class AudioSystem;
class HttpClient;
class LaLigaBlockService;
class NetworkController;
class SoundPlayer;
class VoiceRoomFactory;

// What the realtime step signs in with: the stored token and the last game
// server and team. None: the player has not signed in yet.
struct SelfTestCredentials {
    QString token;
    QString serverId;
    QString team;
};

struct SelfTestServices {
    Scheduler* scheduler = nullptr;
    HttpClient* http = nullptr;
    LaLigaBlockService* block = nullptr;
    QString backendUrl;
    std::function<std::optional<SelfTestCredentials>()> credentials;
    VoiceRoomFactory* rooms = nullptr;
    // "livekit_force_relay": the media path is tried through the relay as well.
    bool forceRelay = false;
    // The window's own signed-in connection and whether its voice room is up. A
    // second sign-in or a second join as the same user would push those out, so a
    // live session is used as it is instead.
    NetworkController* liveNetwork = nullptr;
    std::function<bool()> liveVoiceConnected;
    AudioSystem* audio = nullptr;   // none: the microphone step fails
    // The stored microphone's name (none: the first one listed).
    std::function<std::optional<QString>()> savedMicName;
    SoundPlayer* sounds = nullptr;  // none: the output step fails
};

// The self-test of the whole path from this computer to a voice room: backend,
// network block, realtime sign-in, voice token, voice signalling, media path,
// microphone and output. The limits add up to 20 s.
ConnectionSelfTest* createConnectionSelfTest(const SelfTestServices& services, QObject* parent = nullptr);

}  // namespace kaleidra
