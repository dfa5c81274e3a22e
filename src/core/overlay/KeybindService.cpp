/*
 * Registers the stored hotkeys with the desktop and turns their presses into published action ids.
 * initialize clears earlier registrations and the identifier map, then registers each stored
 * binding in turn, mapping its identifier to its action. The desktop handler reaches onHotkey,
 * which looks the identifier up and publishes to the trigger and edge sources. updateKeybind
 * stores a change and then either re-registers here or asks the main window to do it.
 */
#include "core/overlay/KeybindService.h"

#include "core/common/Logger.h"
#include "core/settings/SettingsService.h"

#include <QPointer>

namespace kaleidra {

KeybindService::KeybindService(SettingsService& settings, GlobalHotkeys* hotkeys, QObject* parent)
    : QObject(parent), settings_(settings), hotkeys_(hotkeys) {
    if (hotkeys_) {
        QPointer<KeybindService> self(this);
        // The QPointer makes a callback that arrives after this object is gone do nothing.
        hotkeys_->setHandler([self](const std::string& identifier, HotkeyEdge edge) {
            if (self) self->onHotkey(identifier, edge);
        });
    }
}

KeybindService::~KeybindService() {
    if (hotkeys_) {
        // The handler is cleared before unregistering, so no press reaches the service while it is
        // being destroyed.
        hotkeys_->setHandler({});
        hotkeys_->unregisterAll();
    }
}

std::optional<HotkeyChord> KeybindService::chordOf(const HotkeyRecord& record) {
    const auto key = record.logicalKey();
    if (!key) return std::nullopt;
    HotkeyChord chord;
    for (HotkeyModifier m : record.modifierList()) {
        switch (m) {
        case HotkeyModifier::Control: chord.modifiers |= hotkeymod::kControl; break;
        case HotkeyModifier::Shift: chord.modifiers |= hotkeymod::kShift; break;
        case HotkeyModifier::Alt: chord.modifiers |= hotkeymod::kAlt; break;
        case HotkeyModifier::Meta: chord.modifiers |= hotkeymod::kMeta; break;
        case HotkeyModifier::CapsLock:
        case HotkeyModifier::Fn: break;  // no system-wide modifier of their own
        }
    }
    chord.x11Keysym = key->x11Keysym;
    chord.windowsVk = key->windowsVk;
    // Ids below kFirstNamedId are character codes and are also given as the chord's character;
    // named keys carry only their keysym and virtual key.
    if (key->id > 0 && key->id < LogicalKey::kFirstNamedId) chord.character = char32_t(key->id);
    return chord;
}

std::optional<QString> KeybindService::initialize() {
    // Everything registered before is dropped first, so a binding removed from the settings stops
    // working.
    if (hotkeys_) hotkeys_->unregisterAll();
    actionByIdentifier_.clear();
    const KeybindMap bindings = settings_.getKeybinds();
    for (const auto& [action, record] : bindings.entries()) {
        if (!record) continue;
        // An error returns before initialized_ is set, so bindings registered earlier in the loop
        // stay registered and the flag keeps its previous value.
        if (auto error = _registerHotKey(action, *record)) return error;
    }
    initialized_ = true;
    klog(QStringLiteral("[KeybindService] Initialized"));
    return std::nullopt;
}

std::optional<QString> KeybindService::_registerHotKey(const QString& action, const HotkeyRecord& record) {
    // Without a hotkeys backend nothing can be registered, so the first stored binding already
    // fails.
    if (!hotkeys_) return action + QStringLiteral(": sin atajos globales");
    const auto chord = chordOf(record);
    if (!chord) return action + QStringLiteral(": invalid_keyboard_key");
    const std::string identifier = record.identifier.toStdString();
    const HotkeyRegistration result = hotkeys_->registerHotkey(identifier, *chord);
    if (!result.ok()) {
        // Never a silent success: a combination held elsewhere is reported.
        const QString why = result.status == HotkeyRegistration::Status::Conflict
                                ? QStringLiteral("conflict (") + record.label() + QStringLiteral(")")
                                : QString::fromStdString(result.detail);
        return action + QStringLiteral(": ") + why;
    }
    // An identifier enters the map only after the desktop accepted it, so onHotkey ignores
    // identifiers whose registration failed.
    actionByIdentifier_[identifier] = action;
    return std::nullopt;
}

void KeybindService::onHotkey(const std::string& identifier, HotkeyEdge edge) {
    auto it = actionByIdentifier_.find(identifier);
    if (it == actionByIdentifier_.end()) return;
    const QString action = it->second;
    // Trigger subscribers see presses only, while edge subscribers see both press and release.
    if (edge == HotkeyEdge::Pressed) {
        klog(QStringLiteral("[KeybindService] Triggered: ") + action);
        trigger_.publish(action);
    }
    edges_.publish(KeyEdge{action, edge});
}

void KeybindService::updateKeybind(const QString& action, const std::optional<HotkeyRecord>& record) {
    settings_.setKeybind(action, record);
    // A service that has initialized holds the registrations and re-registers everything itself;
    // failures are only logged.
    if (initialized_) {
        if (auto error = initialize()) klog(QStringLiteral("[KeybindService] Error registering hotkeys: ") + *error);
        return;
    }
    klog(QStringLiteral("[KeybindService] Requesting main window update"));
    if (!mainWindowUpdate_) {
        klog(QStringLiteral("[KeybindService] Error invoking update_keybind: no main window"));
        return;
    }
    mainWindowUpdate_(this, [](std::optional<QString> error) {
        if (error) klog(QStringLiteral("[KeybindService] Error invoking update_keybind: ") + *error);
    });
}

}  // namespace kaleidra
