/*
 * Turns one key event from the shortcut recorder into one of three outcomes: ignore it, ask for a
 * modifier, or make a new hotkey record.
 */
#include "RecorderKeys.h"

namespace kaleidra::recorderkeys {

QString needsModifierText() {
    return QStringLiteral("¡Se requiere al menos un modificador (Ctrl, Alt, Shift)!");
}

Outcome handle(const KeyPress& press) {
    if (!press.down || press.autoRepeat || LogicalKey::isModifierQtKey(press.qtKey)) return {};
    QList<HotkeyModifier> modifiers;
    // Qt swaps Control and Meta on macOS; elsewhere these are the keys as labelled.
    if (press.modifiers & Qt::ControlModifier) modifiers << HotkeyModifier::Control;
    if (press.modifiers & Qt::ShiftModifier) modifiers << HotkeyModifier::Shift;
    if (press.modifiers & Qt::AltModifier) modifiers << HotkeyModifier::Alt;
    if (press.modifiers & Qt::MetaModifier) modifiers << HotkeyModifier::Meta;
    // This is checked before the key lookup, so an unmodified press asks for a modifier even when
    // it has no logical key; the keypad flag alone is not a modifier here.
    if (modifiers.isEmpty()) return {Outcome::Kind::NeedsModifier, std::nullopt};
    const auto key = LogicalKey::fromQtKey(press.qtKey, press.modifiers.testFlag(Qt::KeypadModifier));
    // A modified key outside the id space is ignored, not reported.
    if (!key) return {};
    return {Outcome::Kind::Record, HotkeyRecord::create(*key, modifiers)};
}

}  // namespace kaleidra::recorderkeys
