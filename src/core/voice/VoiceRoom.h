#pragma once

#include "core/common/Scheduler.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kaleidra {

// How the microphone is captured. Unset device = system default.
struct CaptureOptions {
    std::optional<QString> deviceId;
    bool noiseSuppression = true;
    bool echoCancellation = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
    bool typingNoiseDetection = true;
    bool voiceIsolation = true;
};

struct VoiceConnectOptions {
    bool autoSubscribe = true;
    int protocolVersion = 12;
    // Limit of each connection phase (signalling, peer connection), and the
    // debounce applied to peer-connection negotiation.
    Scheduler::Duration phaseTimeout{10000};
    Scheduler::Duration debounce{100};
    // Only relayed (TURN) ICE candidates.
    bool relayOnly = false;
};

enum class TrackKind { audio, video, data };
enum class ConnectionQuality { poor, good, excellent, lost };

QString trackKindName(TrackKind kind);
QString connectionQualityName(ConnectionQuality quality);

// What a room reports. Calls arrive on the room's thread (the UI thread), never
// from inside a VoiceRoom call.
class VoiceRoomEvents {
public:
    virtual ~VoiceRoomEvents() = default;

    virtual void participantConnected(const QString& identity) = 0;
    virtual void participantDisconnected(const QString& identity) = 0;
    virtual void trackPublished(const QString& identity, TrackKind kind) = 0;
    virtual void trackSubscribed(const QString& identity, TrackKind kind, const QString& trackSid,
                                 bool publicationMuted) = 0;
    // Identities of everyone speaking now (the local participant included).
    virtual void activeSpeakersChanged(const QStringList& identities) = 0;
    virtual void disconnected(const QString& reason) = 0;
    virtual void connectionQualityChanged(const QString& identity, ConnectionQuality quality) = 0;
    virtual void localTrackPublished(TrackKind kind, bool muted, bool enabled) = 0;
    virtual void trackMuted(const QString& identity, TrackKind kind) = 0;
    virtual void trackUnmuted(const QString& identity) = 0;
};

// One connection to a voice room. Completion callbacks run later on the UI thread,
// never inside the call, and never after the room is destroyed. `error` is set
// on failure.
class VoiceRoom {
public:
    using Done = std::function<void(const std::optional<QString>& error)>;

    virtual ~VoiceRoom() = default;

    virtual void connect(const QString& url, const QString& token, const VoiceConnectOptions& options,
                         Done done) = 0;
    // Ends the connection; `done` once it is closed. No events follow.
    virtual void disconnect(Done done) = 0;
    virtual void setMicrophoneEnabled(bool enabled, const CaptureOptions& options, Done done) = 0;
    // Publishes the microphone muted (nothing reaches the others), so that a later
    // setMicrophoneEnabled(true) is only an unmute: push-to-talk's first press is
    // then as quick as every other. Nothing happens when a track is out already.
    virtual void publishMicrophoneMuted(const CaptureOptions& options, Done done) = 0;
    // Muted flag of the local microphone publication, none without one.
    virtual std::optional<bool> localAudioMuted() const = 0;
    // Identities of the remote participants now in the room.
    virtual QStringList remoteParticipants() const = 0;

    // Playback device for everyone heard in this room (unset = system default).
    virtual void setOutputDevice(const std::optional<QString>& deviceId) = 0;
    // Playback level of one participant, 0.0 to 1.0.
    virtual void setParticipantVolume(const QString& identity, double level) = 0;

    // The listener receives the room's events until replaced or cleared (nullptr).
    virtual void setEventsListener(VoiceRoomEvents* listener) = 0;
};

class VoiceRoomFactory {
public:
    virtual ~VoiceRoomFactory() = default;
    // A new room with default options.
    virtual std::unique_ptr<VoiceRoom> createRoom() = 0;
    // A room is about to be needed: slow one-time work may start in the background.
    virtual void prepare() {}
};

}  // namespace kaleidra
