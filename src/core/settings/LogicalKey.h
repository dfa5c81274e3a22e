#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace kaleidra {

// A key as the user thinks of it, with the stable "keyId" stored in hotkey
// records. Ids never change between runs or versions (docs/key-ids.md):
//   - below 0x110000: the Unicode code point of the character the key types
//     without modifiers, letters in lower case ('a' = 97, 'ñ' = 241, '1' = 49);
//   - from 0x110000 up: keys that type no character, numbered in the table
//     (F5 = 0x110105, Escape = 0x110001, numpad 0 = 0x110200, ...).
// Every character key is known, listed or not; listed entries add the name used
// by the older stored form, the physical USB HID usage and native key codes.
struct LogicalKey {
    qint64 id = 0;
    int qtKey = 0;             // Qt::Key the recorder sees (for keypad keys, with KeypadModifier)
    bool keypad = false;
    QString label;             // shown to the user: "A", "F5", "Esc", "Num 0"
    QString name;              // name in the older stored form ("keyA", "f5"); empty when none
    quint32 usageCode = 0;     // USB HID usage with its page: 0x00070004 is A; 0 when unknown
    quint32 windowsVk = 0;     // Win32 virtual-key code; 0: derive from the character (VkKeyScanW)
    quint32 x11Keysym = 0;     // X11 keysym

    static constexpr qint64 kFirstNamedId = 0x110000;

    static std::optional<LogicalKey> fromId(qint64 id);
    // The key the recorder saw; `keypad` is whether the event carried Qt::KeypadModifier.
    // Modifier keys alone and keys outside the id space give none.
    static std::optional<LogicalKey> fromQtKey(int qtKey, bool keypad = false);
    // Names of the older stored form, compared without regard to case.
    static std::optional<LogicalKey> fromName(QStringView name);
    // A usage with its page (0x0007xxxx keyboard, 0x000Cxxxx consumer) or a bare
    // keyboard-page usage (0x04 is A).
    static std::optional<LogicalKey> fromUsageCode(qint64 usageCode);

    // True for Control, Shift, Alt, Meta (either side) and AltGr: keys the
    // recorder waits past while the user holds them.
    static bool isModifierQtKey(int qtKey);

    // The listed keys, in table order.
    static const QList<LogicalKey>& table();

    bool operator==(const LogicalKey& other) const { return id == other.id; }
};

}  // namespace kaleidra
