#pragma once

#include "core/chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace kaleidra {

// One list of chat lines, stored compactly: a long evening keeps every line, so
// each costs little more than its text. Names, teams, ids, kinds and channels are
// kept once per list and referred to by number; texts are packed as UTF-8 in large
// blocks. Lines are read back as ChatMessage values (made on each read); appending
// never moves earlier lines, so reading stays cheap at any length.
class MessageLines {
public:
    MessageLines() = default;
    MessageLines(const MessageLines&) = delete;
    MessageLines& operator=(const MessageLines&) = delete;

    void append(const ChatMessage& line);

    qsizetype size() const { return static_cast<qsizetype>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }

    ChatMessage at(qsizetype i) const;
    ChatMessage operator[](qsizetype i) const { return at(i); }
    ChatMessage first() const { return at(0); }
    ChatMessage front() const { return at(0); }
    ChatMessage last() const { return at(size() - 1); }
    ChatMessage back() const { return at(size() - 1); }
    // The last `count` lines (fewer when there are fewer), oldest first.
    QList<ChatMessage> tail(qsizetype count) const;
    QList<ChatMessage> toList() const { return tail(size()); }

    // What a list view filters on, without making the whole line.
    const QString& kindAt(qsizetype i) const;
    std::optional<QString> channelAt(qsizetype i) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ChatMessage;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = ChatMessage;
        const_iterator(const MessageLines* lines, qsizetype i) : lines_(lines), i_(i) {}
        ChatMessage operator*() const { return lines_->at(i_); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const MessageLines* lines_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    static constexpr std::uint32_t kNone = 0;  // for the optional fields: numbers start at 1

    struct Line {
        QDateTime receivedAt;  // 8 bytes, no allocation for local or UTC times
        std::uint32_t textBlock = 0;
        std::uint32_t textOffset = 0;
        std::uint32_t textSize = 0;
        std::uint32_t name = 0;
        std::uint32_t team = 0;
        std::uint32_t kind = 0;
        std::uint32_t senderId = kNone;
        std::uint32_t channel = kNone;
        std::uint32_t extra = kNone;  // entornos: teams and postal code
    };
    struct Extra {
        std::optional<QStringList> targetTeams;
        std::optional<QString> postalCode;
    };

    std::uint32_t intern(const QString& text);
    std::uint32_t internOptional(const std::optional<QString>& text) {
        return text ? intern(*text) + 1 : kNone;
    }
    std::optional<QString> optionalAt(std::uint32_t number) const {
        if (number == kNone) return std::nullopt;
        return strings_[number - 1];
    }
    void packText(const QString& text, Line& line);

    std::deque<Line> lines_;
    QList<QString> strings_;
    QHash<QString, std::uint32_t> numbers_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::uint32_t blockUsed_ = 0;
    std::uint32_t blockSize_ = 0;
    std::vector<Extra> extras_;
};

}  // namespace kaleidra
