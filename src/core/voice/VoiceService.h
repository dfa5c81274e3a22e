#pragma once

#include "core/chat/ChatEnums.h"
#include "core/common/EventSource.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

// The voice room of the current scene, as the chat page drives it: join when a
// scene is entered, leave when it is left, mute, per-member volume. Asynchronous
// steps finish through `done`, bound to `context` (never run once it is gone);
// `done` gets an error text on failure, nothing on success.
class VoiceService {
public:
    using Done = std::function<void(const std::optional<QString>& error)>;

    virtual ~VoiceService() = default;

    virtual VoiceConnectionState state() const = 0;
    bool isConnected() const { return state() == VoiceConnectionState::connected; }
    virtual bool isMuted() const = 0;

    virtual void initialize(QObject* context, Done done) = 0;
    virtual void joinRoom(const QString& sceneId, QObject* context, Done done) = 0;
    virtual void leaveRoom(QObject* context, Done done) = 0;
    virtual void setMuted(bool muted, QObject* context, Done done) = 0;
    // In push-to-talk the microphone is published muted as soon as the room is
    // joined, so each press of the key is only an unmute.
    virtual void setPushToTalk(bool on) { (void)on; }

    virtual bool isUserInVoice(const QString& identity) const = 0;
    virtual bool isUserSpeaking(const QString& identity) const = 0;
    virtual double getUserVolume(const QString& identity) const = 0;
    virtual void setUserVolume(const QString& identity, double level) = 0;

    // Called after every change of the service's state; listeners re-read it.
    [[nodiscard]] virtual Subscription listen(QObject* context, std::function<void()> listener) = 0;
};

}  // namespace kaleidra
