#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <set>

typedef struct xcb_connection_t xcb_connection_t;
typedef struct _XDisplay Display;

namespace kaleidra {

// Passive key grabs on the root window, with every CapsLock/NumLock variant, and the
// key events they bring (press and release). Grabs are checked: a combination that
// another client holds is reported, never taken as a success.
class X11KeyGrabber final : public QAbstractNativeEventFilter {
public:
    enum class Result { Ok, Conflict, InvalidKey, Failed };
    using Handler = std::function<void(int id, bool pressed)>;

    X11KeyGrabber(Display* display, xcb_connection_t* connection);
    ~X11KeyGrabber() override;

    // `modifiers` is an X11 modifier mask (ShiftMask, ControlMask, Mod1Mask, Mod4Mask).
    Result grab(int id, std::uint16_t modifiers, std::uint32_t keysym);
    void ungrab(int id);
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Presses of a held key that were not reported (the keyboard's auto-repeat).
    int repeatsIgnored() const { return repeatsIgnored_; }

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
    };
    void ungrabVariants(const Grab& grab);
    void releaseAll();

    Display* display_;
    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::map<int, Grab> grabs_;
    std::set<int> held_;
    int repeatsIgnored_ = 0;
    Handler handler_;
    // Grabs go back before the application closes its X connection.
    QObject quitGuard_;
};

}  // namespace kaleidra
