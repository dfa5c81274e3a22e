#pragma once

#include "LogicalKey.h"
#include "core/common/JsonRead.h"

#include <QList>
#include <QString>

#include <optional>

namespace kaleidra {

enum class HotkeyModifier { Alt, CapsLock, Control, Fn, Meta, Shift };
enum class HotkeyScope { System, InApp };

// "alt", "capsLock", "control", "fn", "meta", "shift".
QString hotkeyModifierName(HotkeyModifier modifier);
std::optional<HotkeyModifier> hotkeyModifierFromName(QStringView name);

// The non-modifier key of a binding: a logical key id, a physical USB HID usage,
// or both. Stored as {"keyId": n} and/or {"usageCode": n}.
struct HotkeyKey {
    std::optional<qint64> keyId;
    std::optional<qint64> usageCode;
    bool operator==(const HotkeyKey&) const = default;
};

struct HotkeyRecordResult;

// One global hotkey binding as stored under "custom_keybinds".
class HotkeyRecord {
public:
    QString identifier;
    HotkeyKey key;
    // In the order collected; none is stored as JSON null (no modifiers).
    std::optional<QList<HotkeyModifier>> modifiers;
    HotkeyScope scope = HotkeyScope::System;

    // A new system-wide binding of a logical key, with a fresh version-4 UUID.
    static HotkeyRecord create(const LogicalKey& key, const QList<HotkeyModifier>& modifiers);
    static QString newIdentifier();

    // Reads the stored form, or the older form whose "keyCode" is a key name.
    // Never throws; a key that resolves to nothing is "invalid_keyboard_key".
    static HotkeyRecordResult fromJson(const json::Json& value);
    // {"identifier", "key", "modifiers", "scope"}, in that order.
    json::OrderedJson toJson() const;

    // keyId first, usageCode second.
    std::optional<LogicalKey> logicalKey() const;
    // The modifiers (none when stored as null) in stored order.
    QList<HotkeyModifier> modifierList() const { return modifiers.value_or(QList<HotkeyModifier>{}); }
    // "Ctrl + Shift + F5": the modifiers in stored order, then the key.
    QString label() const;

    bool operator==(const HotkeyRecord&) const = default;
};

struct HotkeyRecordResult {
    std::optional<HotkeyRecord> record;
    QString errorCode;     // "invalid_keyboard_key", "invalid_hotkey"
    QString errorMessage;  // "Invalid keyboard key", ...
    bool ok() const { return record.has_value(); }
};

}  // namespace kaleidra
