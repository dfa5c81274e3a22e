#pragma once

#include "HotkeyRecord.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kaleidra {

// Action id to binding, in stored order. An entry may hold no record (stored as
// JSON null): the action is listed but unbound.
class KeybindMap {
public:
    using Entry = std::pair<QString, std::optional<HotkeyRecord>>;

    const QList<Entry>& entries() const& { return entries_; }
    // A copy when the map is a temporary, so `for (auto& e : getKeybinds().entries())` is safe.
    QList<Entry> entries() && { return std::move(entries_); }
    bool isEmpty() const { return entries_.isEmpty(); }
    int size() const { return int(entries_.size()); }
    bool contains(const QString& action) const;
    // The action's record; none when the action is absent or unbound.
    std::optional<HotkeyRecord> record(const QString& action) const;

    // Replaces the action's entry in place, or appends a new one.
    void set(const QString& action, std::optional<HotkeyRecord> record);
    void remove(const QString& action);

    // The stored JSON object text. None when the text is not a JSON object or
    // any member is neither null nor a readable record: one bad record hides all.
    static std::optional<KeybindMap> fromJsonText(const QString& text, QString* error = nullptr);
    QString toJsonText() const;

    bool operator==(const KeybindMap&) const = default;

private:
    QList<Entry> entries_;
};

}  // namespace kaleidra
