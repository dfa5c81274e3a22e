/*
 * Two thin layers over a shared X11KeyGrabber. X11GlobalHotkeys gives each registered identifier a
 * new integer grab id and turns the grabber's (id, pressed) callbacks into identifier and edge
 * calls. X11InputPassthrough grabs Ctrl+Shift+O under the fixed kHotkeyId, and does so only while
 * the overlay is enabled and has a native window.
 */
#include "X11Hotkeys.h"

#include <xcb/xcb.h>

namespace kaleidra {

namespace {
constexpr std::uint32_t kKeysymO = 0x6F;  // XK_o
}

X11GlobalHotkeys::X11GlobalHotkeys(std::shared_ptr<X11KeyGrabber> grabber) : grabber_(std::move(grabber)) {
    // The identifier is copied before the handler runs, because a handler that registers again may
    // erase this map entry.
    grabber_->setHandler([this](int id, bool pressed) {
        auto it = identifiers_.find(id);
        if (it == identifiers_.end() || !handler_) return;
        const std::string identifier = it->second;
        handler_(identifier, pressed ? HotkeyEdge::Pressed : HotkeyEdge::Released);
    });
}

X11GlobalHotkeys::~X11GlobalHotkeys() {
    unregisterAll();
    // The grabber's callback captures `this`, so it is cleared before the object goes away.
    grabber_->setHandler({});
}

// Alt maps to Mod1 and Meta to Mod4. Modifiers 5 (Control and Alt) give CONTROL | MOD_1.
std::uint16_t X11GlobalHotkeys::modifierMask(unsigned modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & hotkeymod::kShift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & hotkeymod::kControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & hotkeymod::kAlt) mask |= XCB_MOD_MASK_1;
    if (modifiers & hotkeymod::kMeta) mask |= XCB_MOD_MASK_4;
    return mask;
}

HotkeyRegistration X11GlobalHotkeys::registerHotkey(const std::string& identifier, const HotkeyChord& chord) {
    // The earlier grab for the identifier is released first. If the new grab then fails, the
    // identifier ends up with no grab at all.
    for (auto it = identifiers_.begin(); it != identifiers_.end(); ++it) {
        if (it->second == identifier) {
            grabber_->ungrab(it->first);
            identifiers_.erase(it);
            break;
        }
    }
    if (chord.x11Keysym == 0) return {HotkeyRegistration::Status::InvalidKey, "no keysym"};
    // Every attempt takes a new id, including attempts that fail.
    const int id = nextId_++;
    switch (grabber_->grab(id, modifierMask(chord.modifiers), chord.x11Keysym)) {
    case X11KeyGrabber::Result::Ok: identifiers_[id] = identifier; return {HotkeyRegistration::Status::Registered, {}};
    case X11KeyGrabber::Result::Conflict:
        return {HotkeyRegistration::Status::Conflict, "la combinación ya la usa otro programa (BadAccess)"};
    case X11KeyGrabber::Result::InvalidKey:
        return {HotkeyRegistration::Status::InvalidKey, "la tecla no existe en este teclado"};
    case X11KeyGrabber::Result::Failed: break;
    }
    return {HotkeyRegistration::Status::Failed, "XGrabKey falló"};
}

void X11GlobalHotkeys::unregisterAll() {
    for (const auto& [id, identifier] : identifiers_) grabber_->ungrab(id);
    identifiers_.clear();
}

X11InputPassthrough::X11InputPassthrough(OverlayWindow& overlay, std::shared_ptr<X11KeyGrabber> grabber)
    : overlay_(overlay), grabber_(std::move(grabber)) {}

void X11InputPassthrough::setPassthrough() {
    if (overlay_.isEnabled()) overlay_.setClickThrough();
}

bool X11InputPassthrough::registerDefaultHotkey() {
    // The combination can only be reserved once the overlay is on and the window has been found.
    // Later calls return the first success without grabbing again.
    if (!overlay_.isEnabled() || !overlay_.windowHandle()) return false;
    if (registered_) return true;
    registered_ = grabber_->grab(kHotkeyId, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, kKeysymO) ==
                  X11KeyGrabber::Result::Ok;
    return registered_;
}

void X11InputPassthrough::unregisterHotkey() {
    // Only a grab this object made is released.
    if (!registered_) return;
    grabber_->ungrab(kHotkeyId);
    registered_ = false;
}

}  // namespace kaleidra
