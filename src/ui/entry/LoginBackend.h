#pragma once

#include "core/account/LoginServices.h"

#include <functional>

class QWidget;

namespace kaleidra {

// The login flow's services plus what the login page does with widgets: the
// changelog dialog and the window. ServiceLoginBackend is the real one.
class LoginBackend : public LoginServices {
public:
    virtual void showChangelogDialog(QWidget* anchor, std::function<void()> closed);

    // The window while the login page shows: an ordinary window, minimised while
    // the browser is in front, brought back when the token arrives.
    virtual void leaveFullScreenAndAlwaysOnTop(QWidget* window);
    virtual void minimizeWindow(QWidget* window);
    virtual void restoreWindow(QWidget* window);
};

}  // namespace kaleidra
