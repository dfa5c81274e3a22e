/*
 * Holds bindings as a list of action-and-record pairs searched one by one, so the order read from
 * JSON or added by set is kept. set keeps each action once. The JSON text goes through
 * HotkeyRecord's reader and writer in both directions.
 */
#include "KeybindMap.h"

namespace kaleidra {

bool KeybindMap::contains(const QString& action) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == action; });
}

std::optional<HotkeyRecord> KeybindMap::record(const QString& action) const {
    for (const Entry& e : entries_) {
        if (e.first == action) return e.second;
    }
    return std::nullopt;
}

// An existing action keeps its position; only a new action goes to the end.
void KeybindMap::set(const QString& action, std::optional<HotkeyRecord> record) {
    for (Entry& e : entries_) {
        if (e.first == action) {
            e.second = std::move(record);
            return;
        }
    }
    entries_.append({action, std::move(record)});
}

void KeybindMap::remove(const QString& action) {
    entries_.removeIf([&](const Entry& e) { return e.first == action; });
}

std::optional<KeybindMap> KeybindMap::fromJsonText(const QString& text, QString* error) {
    const QByteArray utf8 = text.toUtf8();
    // Ordered, so the map keeps the stored order of the actions.
    const auto parsed = json::OrderedJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (error) *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    KeybindMap map;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        const QString action = json::fromStd(it.key());
        // Null members become listed but unbound actions rather than errors.
        if (it.value().is_null()) {
            map.set(action, std::nullopt);
            continue;
        }
        // Records are read with the lenient reader, which works on unordered JSON.
        const json::Json value(it.value());
        HotkeyRecordResult result = HotkeyRecord::fromJson(value);
        if (!result.ok()) {
            // The error names the first action that fails, followed by the record's message.
            if (error) *error = action + QStringLiteral(": ") + result.errorMessage;
            return std::nullopt;
        }
        map.set(action, std::move(result.record));
    }
    return map;
}

QString KeybindMap::toJsonText() const {
    json::OrderedJson object = json::OrderedJson::object();
    for (const Entry& e : entries_) {
        // Unbound entries are written as null, which fromJsonText reads back as unbound.
        object[e.first.toStdString()] = e.second ? e.second->toJson() : json::OrderedJson(nullptr);
    }
    return json::fromStd(json::dump(object));
}

}  // namespace kaleidra
