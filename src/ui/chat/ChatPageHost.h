#pragma once

#include "core/net/ServerEvents.h"

namespace kaleidra {

// The screens around the chat page, as the application's navigator provides them.
// Each call may replace the chat page (deleted once control returns to the event
// loop); the page is never called back once it has been replaced.
class ChatPageHost {
public:
    virtual ~ChatPageHost() = default;

    // "Cambiar equipo", after the page has left the voice room and restarted the
    // connection: hand the screen back, show the login page and, once the user
    // signed in again, the overlay and a new chat page.
    virtual void switchTeam() = 0;
    // The user was banned: the window lets input through and the ban screen
    // replaces every other screen; its back action leads to the login page.
    virtual void showBanned(const BannedEvent& event) = 0;
    // Ends the program.
    virtual void quitApplication() = 0;
};

}  // namespace kaleidra
