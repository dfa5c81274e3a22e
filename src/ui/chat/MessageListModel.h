#pragma once

#include "core/chat/MessageLines.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>
#include <vector>

namespace kaleidra {

class MessageStore;

// The lines of one list of the message store, as a list model: all lines of a
// kind under one key, optionally only those of one radio channel. Follows the
// store's appends row by row; it never copies the lines, and makes a line's
// value only when it is read.
class MessageListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SenderNameRole = Qt::UserRole + 1, SenderTeamRole, BodyRole, KindRole };

    struct Source {
        std::optional<QString> key;  // none: no lines
        QString kind;
        std::optional<QString> channel;
        bool operator==(const Source&) const = default;
    };

    explicit MessageListModel(MessageStore& store, QObject* parent = nullptr);

    const Source& source() const { return source_; }
    void setSource(Source source);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The line shown at `row`, or none.
    std::optional<ChatMessage> messageAt(int row) const;

private:
    void onAppended(const QString& key, int first, int last);
    bool accepts(qsizetype line) const;

    QPointer<MessageStore> store_;
    Source source_;
    const MessageLines* lines_ = nullptr;
    std::vector<int> rows_;  // positions in lines_ of the rows shown
};

}  // namespace kaleidra
