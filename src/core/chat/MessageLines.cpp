/*
 * Stores chat lines compactly and rebuilds ChatMessage values on demand. Repeated strings such as
 * names, teams, kinds, ids and channels are interned to numbers in strings_. Bodies are packed as
 * UTF-8 into shared byte blocks, and the rarer entorno fields go to extras_. The storage is
 * append-only, so every stored number or offset stays valid for the object's life.
 */
#include "core/chat/MessageLines.h"

#include <algorithm>
#include <cstring>

namespace kaleidra {

namespace {
constexpr std::uint32_t kBlockBytes = 64 * 1024;
}

// numbers_ maps each text to its position in strings_, so equal texts share one number. A new text
// gets the list's size before it is appended.
std::uint32_t MessageLines::intern(const QString& text) {
    const auto it = numbers_.constFind(text);
    if (it != numbers_.cend()) return *it;
    const auto number = static_cast<std::uint32_t>(strings_.size());
    strings_.append(text);
    numbers_.insert(text, number);
    return number;
}

void MessageLines::packText(const QString& text, Line& line) {
    const QByteArray utf8 = text.toUtf8();
    const auto size = static_cast<std::uint32_t>(utf8.size());
    // When the current block lacks room, a new one is started and the old block's remainder is
    // never used. With 100 bytes left, a 200-byte text opens a fresh block. An empty text fits
    // anywhere and only forces a block when none exists yet.
    if (blocks_.empty() || blockSize_ - blockUsed_ < size) {
        // A text longer than a block gets a block of its own size.
        blockSize_ = std::max(kBlockBytes, size);
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    line.textBlock = static_cast<std::uint32_t>(blocks_.size() - 1);
    line.textOffset = blockUsed_;
    line.textSize = size;
    if (size) std::memcpy(blocks_.back().get() + blockUsed_, utf8.constData(), size);
    blockUsed_ += size;
}

void MessageLines::append(const ChatMessage& message) {
    Line line;
    line.receivedAt = message.receivedAt;
    packText(message.body, line);
    line.name = intern(message.senderName);
    line.team = intern(message.senderTeam);
    line.kind = intern(message.kind);
    line.senderId = internOptional(message.senderId);
    line.channel = internOptional(message.channelName);
    if (message.targetTeams || message.postalCode) {
        extras_.push_back({message.targetTeams, message.postalCode});
        // The stored value is one past the extra's index; at() subtracts one when reading it back.
        line.extra = static_cast<std::uint32_t>(extras_.size());
    }
    lines_.push_back(line);
}

// Rebuilding decodes the body from its block slice and copies each interned string back out.
ChatMessage MessageLines::at(qsizetype i) const {
    const Line& line = lines_[static_cast<size_t>(i)];
    ChatMessage message;
    message.senderName = strings_[line.name];
    message.senderTeam = strings_[line.team];
    message.body = QString::fromUtf8(blocks_[line.textBlock].get() + line.textOffset,
                                     static_cast<qsizetype>(line.textSize));
    message.kind = strings_[line.kind];
    message.receivedAt = line.receivedAt;
    message.senderId = optionalAt(line.senderId);
    message.channelName = optionalAt(line.channel);
    if (line.extra != kNone) {
        const Extra& extra = extras_[line.extra - 1];
        message.targetTeams = extra.targetTeams;
        message.postalCode = extra.postalCode;
    }
    return message;
}

QList<ChatMessage> MessageLines::tail(qsizetype count) const {
    QList<ChatMessage> out;
    const qsizetype from = std::max<qsizetype>(0, size() - std::max<qsizetype>(0, count));
    out.reserve(size() - from);
    for (qsizetype i = from; i < size(); ++i) out.append(at(i));
    return out;
}

// Reads the kind without rebuilding the whole message, so no body has to be decoded.
const QString& MessageLines::kindAt(qsizetype i) const {
    return strings_[lines_[static_cast<size_t>(i)].kind];
}

std::optional<QString> MessageLines::channelAt(qsizetype i) const {
    return optionalAt(lines_[static_cast<size_t>(i)].channel);
}

}  // namespace kaleidra
