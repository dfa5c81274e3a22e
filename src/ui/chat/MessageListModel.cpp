/*
 * Presents one MessageLines list of the store as a flat list model, filtered by kind and
 * optionally by channel. rows_ maps each shown row to a line position: setSource rebuilds it
 * inside a model reset by scanning every line through accepts, and onAppended extends it from the
 * store's appended signal, inserting rows only at the end. messageAt builds a ChatMessage from
 * lines_ on each read.
 */
#include "ui/chat/MessageListModel.h"

#include "core/chat/MessageStore.h"

namespace kaleidra {

MessageListModel::MessageListModel(MessageStore& store, QObject* parent) : QAbstractListModel(parent), store_(&store) {
    connect(&store, &MessageStore::appended, this, &MessageListModel::onAppended);
}

void MessageListModel::setSource(Source source) {
    // An equal source returns early, so callers can set it on every pass and views reset only when
    // key, kind or channel really change.
    if (source == source_) return;
    beginResetModel();
    source_ = std::move(source);
    rows_.clear();
    // No key, or a store no longer alive, leaves lines_ null and the model with zero rows.
    lines_ = source_.key && store_ ? store_->find(*source_.key) : nullptr;
    if (lines_) {
        for (int i = 0; i < lines_->size(); ++i) {
            if (accepts(i)) rows_.push_back(i);
        }
    }
    endResetModel();
}

bool MessageListModel::accepts(qsizetype line) const {
    if (lines_->kindAt(line) != source_.kind) return false;
    // Kind must match exactly; the channel is compared only when the source names one.
    return !source_.channel || lines_->channelAt(line) == source_.channel;
}

void MessageListModel::onAppended(const QString& key, int first, int last) {
    if (!source_.key || key != *source_.key) return;
    // A list that did not exist at setSource time is picked up on the first append to its key.
    if (!lines_) lines_ = store_->find(key);
    if (!lines_) return;
    std::vector<int> added;
    for (int i = first; i <= last; ++i) {
        if (accepts(i)) added.push_back(i);
    }
    if (added.empty()) return;
    // Accepted lines always join after the last row: five rows plus two accepted lines insert rows
    // 5..6.
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

std::optional<ChatMessage> MessageListModel::messageAt(int row) const {
    if (!lines_ || row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    return lines_->at(rows_[static_cast<size_t>(row)]);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    const auto line = messageAt(index.row());
    if (!line) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The same "[team] name: " prefix the delegate draws, followed by the body, so readers
        // hear what is shown.
        return QStringLiteral("[") + line->senderTeam + QStringLiteral("] ") + line->senderName +
               QStringLiteral(": ") + line->body;
    case SenderNameRole: return line->senderName;
    case SenderTeamRole: return line->senderTeam;
    case BodyRole: return line->body;
    case KindRole: return line->kind;
    default: return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(SenderNameRole, "senderName");
    names.insert(SenderTeamRole, "senderTeam");
    names.insert(BodyRole, "body");
    names.insert(KindRole, "kind");
    return names;
}

}  // namespace kaleidra
