#include "X11KeyGrabber.h"

#include <QCoreApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace kaleidra {

namespace {
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kIgnored = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
constexpr std::uint8_t kBadAccess = 10;
}  // namespace

X11KeyGrabber::X11KeyGrabber(Display* display, xcb_connection_t* connection)
    : display_(display), connection_(connection) {
    if (const xcb_setup_t* setup = xcb_get_setup(connection_)) {
        root_ = xcb_setup_roots_iterator(setup).data->root;
    }
    // A held key otherwise auto-repeats as release+press pairs: push-to-talk would close
    // and open the microphone 25 times a second, and a held toggle would toggle. With
    // detectable auto-repeat the server sends only the presses, which we drop.
    if (display_) XkbSetDetectableAutoRepeat(display_, True, nullptr);
    QCoreApplication* app = QCoreApplication::instance();
    app->installNativeEventFilter(this);
    QObject::connect(app, &QCoreApplication::aboutToQuit, &quitGuard_, [this] {
        releaseAll();
        connection_ = nullptr;
    });
}

X11KeyGrabber::~X11KeyGrabber() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    releaseAll();
}

void X11KeyGrabber::releaseAll() {
    if (!connection_) return;
    for (const auto& [id, grab] : grabs_) ungrabVariants(grab);
    grabs_.clear();
    held_.clear();
    xcb_flush(connection_);
}

X11KeyGrabber::Result X11KeyGrabber::grab(int id, std::uint16_t modifiers, std::uint32_t keysym) {
    if (!connection_) return Result::Failed;
    ungrab(id);
    const KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode == 0) return Result::InvalidKey;
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t variant : kLockVariants) {
        // owner_events false: the press and its release come to the root window even
        // while one of our own windows has the focus.
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, modifiers | variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    Result result = Result::Ok;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            const Result failure = error->error_code == kBadAccess ? Result::Conflict : Result::Failed;
            if (result == Result::Ok) result = failure;
            std::free(error);
        }
    }
    const Grab grab{keycode, modifiers};
    if (result != Result::Ok) {
        // Give back the variants that did succeed: a half grab helps nobody.
        ungrabVariants(grab);
        xcb_flush(connection_);
        return result;
    }
    grabs_[id] = grab;
    return Result::Ok;
}

void X11KeyGrabber::ungrab(int id) {
    if (!connection_) return;
    auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    ungrabVariants(it->second);
    grabs_.erase(it);
    held_.erase(id);
    xcb_flush(connection_);
}

void X11KeyGrabber::ungrabVariants(const Grab& grab) {
    for (std::uint16_t variant : kLockVariants) {
        xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | variant);
    }
}

bool X11KeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || grabs_.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    const bool pressed = type == XCB_KEY_PRESS;
    // A press counts only from the grab; a release also when it reached a focused window of ours.
    if (pressed && key->event != root_) return false;
    for (const auto& [id, grab] : grabs_) {
        if (grab.keycode != key->detail) continue;
        if (pressed) {
            if ((key->state & ~kIgnored & 0xFF) != grab.modifiers) continue;
            // A held key repeats its press: report the first only.
            if (!held_.insert(id).second) {
                ++repeatsIgnored_;
                return true;
            }
        } else {
            // The modifiers may already be up when the key is released.
            if (held_.erase(id) == 0) continue;
        }
        const int firedId = id;
        if (handler_) handler_(firedId, pressed);
        return true;
    }
    return false;
}

}  // namespace kaleidra
