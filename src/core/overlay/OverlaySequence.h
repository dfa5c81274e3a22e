#pragma once

#include <QString>

#include <optional>

namespace kaleidra {

class InputPassthrough;
class OverlayWindow;

// The steps that turn the main window into the overlay and back, written once for
// the sign-in and for the team switch.
namespace overlaysequence {

enum class After { SignIn, TeamSwitch };

// Finds the window, enables overlay mode over the virtual desktop and reserves
// Ctrl+Shift+O, logging each step the way its caller documents it. After a
// sign-in the first failing step ends the sequence and its error is returned
// (the caller logs it with the stack); after a team switch a missing window only
// skips the enabling. Null objects: the error "the overlay window is not available".
std::optional<QString> enable(OverlayWindow* window, InputPassthrough* passthrough, After after);

// Hands the screen back for the login page: normal window on the primary monitor,
// Ctrl+Shift+O released.
void disable(OverlayWindow* window, InputPassthrough* passthrough);

// A full-window screen (the ban screen) is seen and clicked everywhere.
void takeInputEverywhere(OverlayWindow* window, InputPassthrough* passthrough);

}  // namespace overlaysequence
}  // namespace kaleidra
