#include "core/chat/MessageStore.h"

namespace kaleidra {

const QList<ChatMessage>& MessageStore::list(const QString& key) {
    return lists_[key];
}

const QList<ChatMessage>* MessageStore::find(const QString& key) const {
    auto it = lists_.find(key);
    return it == lists_.end() ? nullptr : &it->second;
}

void MessageStore::append(const QString& key, ChatMessage message) {
    QList<ChatMessage>& lines = lists_[key];
    lines.append(std::move(message));
    const int row = static_cast<int>(lines.size()) - 1;
    emit appended(key, row, row);
}

}  // namespace kaleidra
