#pragma once

#include "core/settings/HotkeyRecord.h"

#include <QString>
#include <Qt>

#include <optional>

namespace kaleidra::recorderkeys {

// What the shortcut recorder makes of one key event.
struct KeyPress {
    bool down = true;         // false for a release
    bool autoRepeat = false;
    int qtKey = 0;            // Qt::Key
    Qt::KeyboardModifiers modifiers;  // held at that moment (KeypadModifier for keypad keys)
};

struct Outcome {
    enum class Kind { Ignore, NeedsModifier, Record };
    Kind kind = Kind::Ignore;
    std::optional<HotkeyRecord> record;  // set for Record
};

// Shown while a key comes without Ctrl, Shift, Alt or Meta held.
QString needsModifierText();

// Releases, auto-repeats, lone modifiers and keys without a logical key are
// ignored; a key without modifiers needs one; anything else becomes a new
// system-wide record with the modifiers in the order control, shift, alt, meta.
Outcome handle(const KeyPress& press);

}  // namespace kaleidra::recorderkeys
