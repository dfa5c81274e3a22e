/*
 * Converts hotkey bindings between their JSON form and HotkeyRecord, resolving their keys through
 * LogicalKey. fromJson reads the current form, which has a "key" object, and hands the older form,
 * whose "keyCode" is a key name, to fromOlderForm; both forms share readModifiers and scopeFrom.
 * The one table kModifiers supplies the stored modifier names for reading and writing and the
 * display labels used by label(). A failure comes back as a result with no record plus an error
 * code and message.
 */
#include "HotkeyRecord.h"

#include <QUuid>

#include <cmath>

namespace kaleidra {

namespace {

using json::Json;
using json::OrderedJson;

// name is the text stored in JSON; label is the text shown to the user.
struct ModifierName {
    HotkeyModifier modifier;
    const char* name;
    const char* label;
};
const ModifierName kModifiers[] = {
    {HotkeyModifier::Alt, "alt", "Alt"},
    {HotkeyModifier::CapsLock, "capsLock", "Bloq Mayús"},
    {HotkeyModifier::Control, "control", "Ctrl"},
    {HotkeyModifier::Fn, "fn", "Fn"},
    {HotkeyModifier::Meta, "meta", "Win"},
    {HotkeyModifier::Shift, "shift", "Shift"},
};

// The record is left empty, so ok() on the result is false.
HotkeyRecordResult fail(const QString& code, const QString& message) {
    HotkeyRecordResult result;
    result.errorCode = code;
    result.errorMessage = message;
    return result;
}
HotkeyRecordResult invalidKey() {
    return fail(QStringLiteral("invalid_keyboard_key"), QStringLiteral("Invalid keyboard key"));
}
HotkeyRecordResult invalidRecord(const QString& detail) {
    return fail(QStringLiteral("invalid_hotkey"), QStringLiteral("Invalid hotkey record: ") + detail);
}

// Whole numbers only, as JSON numbers or numeric text.
std::optional<qint64> wholeNumber(const Json* value) {
    if (!value) return std::nullopt;
    // A float must be finite, whole and no larger than 9e15 in size, which keeps it where a double
    // holds whole numbers exactly: 65.0 gives 65, and 65.5 gives none.
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9e15) return std::nullopt;
        return static_cast<qint64>(d);
    }
    return json::toInt(*value);
}

// Absent or null: no modifiers, kept as null. Anything else must be a list of known names.
bool readModifiers(const Json& object, std::optional<QList<HotkeyModifier>>& out, QString& error) {
    const Json* value = json::member(object, {"modifiers"});
    if (!value) {
        out.reset();
        return true;
    }
    if (!value->is_array()) {
        error = QStringLiteral("\"modifiers\" is not a list");
        return false;
    }
    QList<HotkeyModifier> list;
    for (const Json& item : *value) {
        // Any non-string item or unknown name fails the whole record, and the message shows the
        // item's JSON.
        const auto modifier = item.is_string() ? hotkeyModifierFromName(json::textOf(item)) : std::nullopt;
        if (!modifier) {
            error = QStringLiteral("unknown modifier ") + QString::fromStdString(json::dump(item));
            return false;
        }
        list.append(*modifier);
    }
    out = list;
    return true;
}

// Only the exact text "inapp" selects InApp; a missing value, another type or "InApp" all mean
// System.
HotkeyScope scopeFrom(const Json* value) {
    if (value && value->is_string() && value->get_ref<const std::string&>() == "inapp") return HotkeyScope::InApp;
    return HotkeyScope::System;
}

// Older form: "keyCode" names a known key, registered by its physical key;
// "identifier" and "scope" are required texts; absent "modifiers" means none.
HotkeyRecordResult fromOlderForm(const Json& object) {
    const Json* identifier = json::member(object, {"identifier"});
    const Json* scope = json::member(object, {"scope"});
    if (!identifier || !identifier->is_string()) return invalidRecord(QStringLiteral("\"identifier\" is missing"));
    if (!scope || !scope->is_string()) return invalidRecord(QStringLiteral("\"scope\" is missing"));
    // fromJson calls this only when "keyCode" is a string member, so the find result here points
    // at that string.
    const auto keyCode = object.find("keyCode");
    const auto key = LogicalKey::fromName(json::textOf(*keyCode));
    // The key is kept by its usage code only, and a name that resolves to a key without one is
    // rejected.
    if (!key || !key->usageCode) return invalidKey();

    HotkeyRecord record;
    record.identifier = json::textOf(*identifier);
    record.key.usageCode = key->usageCode;
    record.scope = scopeFrom(scope);
    QString error;
    if (!readModifiers(object, record.modifiers, error)) return invalidRecord(error);
    // Unlike the current form, missing modifiers become an empty list here, so they are written
    // back as [] rather than null.
    if (!record.modifiers) record.modifiers = QList<HotkeyModifier>{};
    return {record, {}, {}};
}

}  // namespace

QString hotkeyModifierName(HotkeyModifier modifier) {
    for (const auto& m : kModifiers) {
        if (m.modifier == modifier) return QString::fromLatin1(m.name);
    }
    return {};
}

// Matching ignores case, so "SHIFT" reads as Shift and is written back as "shift".
std::optional<HotkeyModifier> hotkeyModifierFromName(QStringView name) {
    for (const auto& m : kModifiers) {
        if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0) return m.modifier;
    }
    return std::nullopt;
}

QString HotkeyRecord::newIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Sets keyId only and leaves the usage code empty.
HotkeyRecord HotkeyRecord::create(const LogicalKey& key, const QList<HotkeyModifier>& modifiers) {
    HotkeyRecord record;
    record.identifier = newIdentifier();
    record.key.keyId = key.id;
    record.modifiers = modifiers;
    record.scope = HotkeyScope::System;
    return record;
}

HotkeyRecordResult HotkeyRecord::fromJson(const Json& value) {
    if (!value.is_object()) return invalidRecord(QStringLiteral("not an object"));
    // A string "keyCode" wins even when a "key" object is also present.
    if (const auto it = value.find("keyCode"); it != value.end() && it->is_string()) return fromOlderForm(value);

    HotkeyRecord record;
    const Json* identifier = json::member(value, {"identifier"});
    // A record without an identifier gets a fresh UUID, so reading the same text twice gives
    // different identifiers.
    record.identifier = identifier ? json::textOf(*identifier) : newIdentifier();

    const Json* key = json::member(value, {"key"});
    if (!key || !key->is_object()) return invalidKey();
    // Each part is kept only when it resolves to a known key, and either one suffices. For
    // example, an unknown keyId with usageCode 58 keeps only the usage, which names F1, and the
    // dropped keyId is not written back.
    if (const auto id = wholeNumber(json::member(*key, {"keyId"})); id && LogicalKey::fromId(*id)) {
        record.key.keyId = *id;
    }
    if (const auto usage = wholeNumber(json::member(*key, {"usageCode"})); usage && LogicalKey::fromUsageCode(*usage)) {
        record.key.usageCode = *usage;
    }
    if (!record.key.keyId && !record.key.usageCode) return invalidKey();

    QString error;
    if (!readModifiers(value, record.modifiers, error)) return invalidRecord(error);
    record.scope = scopeFrom(json::member(value, {"scope"}));
    return {record, {}, {}};
}

OrderedJson HotkeyRecord::toJson() const {
    OrderedJson keyObject = OrderedJson::object();
    // Only the parts that are set are written, so the key object holds one member or both.
    if (key.keyId) keyObject["keyId"] = *key.keyId;
    if (key.usageCode) keyObject["usageCode"] = *key.usageCode;

    OrderedJson out = OrderedJson::object();
    out["identifier"] = identifier.toStdString();
    out["key"] = std::move(keyObject);
    if (modifiers) {
        OrderedJson list = OrderedJson::array();
        for (HotkeyModifier m : *modifiers) list.push_back(hotkeyModifierName(m).toStdString());
        out["modifiers"] = std::move(list);
    } else {
        out["modifiers"] = nullptr;
    }
    out["scope"] = scope == HotkeyScope::InApp ? "inapp" : "system";
    return out;
}

std::optional<LogicalKey> HotkeyRecord::logicalKey() const {
    // A keyId that no longer resolves falls back to the usage code.
    if (key.keyId) {
        if (auto k = LogicalKey::fromId(*key.keyId)) return k;
    }
    if (key.usageCode) return LogicalKey::fromUsageCode(*key.usageCode);
    return std::nullopt;
}

QString HotkeyRecord::label() const {
    QStringList parts;
    // Modifiers keep their stored order, so Control then Shift with F5 gives "Ctrl + Shift + F5";
    // a key that resolves to nothing shows as "?".
    for (HotkeyModifier m : modifierList()) {
        for (const auto& entry : kModifiers) {
            if (entry.modifier == m) parts.append(QString::fromUtf8(entry.label));
        }
    }
    const auto k = logicalKey();
    parts.append(k ? k->label : QStringLiteral("?"));
    return parts.join(QStringLiteral(" + "));
}

}  // namespace kaleidra
