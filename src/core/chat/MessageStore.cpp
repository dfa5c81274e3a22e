/*
 * Keeps one MessageLines per key in a hash map, creating lists on demand, and announces each
 * appended line as a one-row range.
 */
#include "core/chat/MessageStore.h"

namespace kaleidra {

const MessageLines& MessageStore::list(const QString& key) {
    return lists_[key];
}

const MessageLines* MessageStore::find(const QString& key) const {
    auto it = lists_.find(key);
    return it == lists_.end() ? nullptr : &it->second;
}

void MessageStore::append(const QString& key, const ChatMessage& message) {
    MessageLines& lines = lists_[key];
    lines.append(message);
    const int row = static_cast<int>(lines.size()) - 1;
    emit appended(key, row, row);
}

}  // namespace kaleidra
