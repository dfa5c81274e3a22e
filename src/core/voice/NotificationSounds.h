#pragma once

namespace kaleidra {

// The chat's short sounds. Every call returns at once and never fails towards
// the caller: a sound that cannot play is only logged.
class NotificationSounds {
public:
    virtual ~NotificationSounds() = default;

    // Prepares the sounds; called each time a chat page starts.
    virtual void initialize() = 0;
    // A new chat line while another tab is open; an administrator's announcement.
    virtual void playNotification() = 0;
    // Someone asks to join the user's locked scene.
    virtual void playJoinRequest() = 0;
    // Someone joined the scene.
    virtual void playJoinBeep() = 0;
};

}  // namespace kaleidra
