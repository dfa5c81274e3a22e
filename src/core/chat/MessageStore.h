#pragma once

#include "core/chat/MessageLines.h"

#include <QObject>
#include <QString>

#include <optional>
#include <unordered_map>

namespace kaleidra {

// The chat page's lines: one growing list per key (a scene id, "_RADIO_" or
// "_ENTORNOS_"). Lines are kept in arrival order; nothing is sorted, merged,
// capped or written to disk (MessageLines keeps them compact). It lives as
// long as its page.
class MessageStore final : public QObject {
    Q_OBJECT
public:
    static inline const QString kRadioKey = QStringLiteral("_RADIO_");
    static inline const QString kEntornosKey = QStringLiteral("_ENTORNOS_");

    explicit MessageStore(QObject* parent = nullptr) : QObject(parent) {}

    // The list under `key`, created empty when the key is new. The reference stays
    // valid for the store's life (other keys never move it).
    const MessageLines& list(const QString& key);
    // The list under `key` without creating it: null when the key is new.
    const MessageLines* find(const QString& key) const;
    bool contains(const QString& key) const { return lists_.contains(key); }
    int keyCount() const { return static_cast<int>(lists_.size()); }

    void append(const QString& key, const ChatMessage& message);

signals:
    // Rows first..last of the list under `key` are new. Emitted after every append.
    void appended(const QString& key, int first, int last);

private:
    std::unordered_map<QString, MessageLines> lists_;
};

}  // namespace kaleidra
