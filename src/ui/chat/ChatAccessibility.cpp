/*
 * Gives screen readers a view of the chat's self-drawn message list and of widgets marked with a
 * role. A Qt accessibility factory, registered by install, builds a MessageListItems for each
 * MessageList and a RoleWidget for any widget whose most derived class carries the role property.
 * MessageListItems shows only the rows now on screen as its children. It creates a RowItem for a
 * row only when that row is asked for, and keeps each item's registered id in a map that is pruned
 * once it holds 256 ids. rowsInserted announces new rows; reset drops every cached item, because
 * row numbers then refer to other lines.
 */
#include "ui/chat/ChatAccessibility.h"

#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageList.h"
#include "ui/chat/MessageListModel.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>

namespace kaleidra::chat_accessibility {

namespace {

// Dynamic property that setRole writes on a widget; the factory reads it back as an int and casts
// it to QAccessible::Role.
constexpr const char* kRoleProperty = "kaleidraAccessibleRole";
// Items kept beyond the visible rows before far ones are dropped.
constexpr size_t kKeptItems = 256;
// Rows within this many of the first or last visible row survive a prune, even when the map is
// full.
constexpr int kKeptMargin = 64;
// A burst of appended lines announces only its last rows.
constexpr int kAnnouncedRows = 32;
// Row value of the single item that stands for the list's empty text; shownRows also uses -1 to
// mean the model has no rows.
constexpr int kEmptyRow = -1;

// The read text matches the drawn line: the team and sender prefix, then the plain text of the
// styled body.
QString spokenText(const ChatMessage& line) {
    return MessageDelegate::prefixOf(line.senderTeam, line.senderName) + MessageDelegate::styleOf(line.body).text;
}

// One row of a MessageList, or its empty text (row -1).
class RowItem final : public QAccessibleInterface {
public:
    RowItem(MessageList* list, int row) : list_(list), row_(row) {}

    // Needs both the list and its model. The empty-text item is valid only while the model has
    // zero rows, and a row item only while its row is below the count: a RowItem for row 5 turns
    // invalid once the model shrinks to 5 rows.
    bool isValid() const override {
        if (!list_ || !list_->messageModel()) return false;
        const int count = list_->messageModel()->rowCount();
        return row_ == kEmptyRow ? count == 0 : row_ < count;
    }
    // No QObject backs a row, so Qt does not delete these items on its own; MessageListItems
    // deletes their registered ids in prune and forget.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        if (row_ == kEmptyRow) return MessageList::kEmptyText;
        const std::optional<ChatMessage> line = list_->messageModel()->messageAt(row_);
        return line ? spokenText(*line) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        QWidget* viewport = list_->viewport();
        // The empty text covers the whole viewport; a row uses the view's item rectangle. Both are
        // in viewport coordinates and are mapped to global screen coordinates.
        const QRect local = row_ == kEmptyRow ? viewport->rect() : list_->visualRect(list_->messageModel()->index(row_));
        return QRect(viewport->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return row_ == kEmptyRow ? QAccessible::StaticText : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        // A hidden list marks every item invisible. A visible list marks as offscreen only the
        // rows whose rectangle misses the viewport, and never marks the empty-text item.
        if (!list_ || !list_->isVisible()) {
            s.invisible = true;
        } else if (row_ != kEmptyRow &&
                   !list_->viewport()->rect().intersects(list_->visualRect(list_->messageModel()->index(row_)))) {
            s.offscreen = true;
        }
        return s;
    }

    const MessageList* list() const { return list_.data(); }
    int row() const { return row_; }

private:
    // QPointer turns null once the list is destroyed, which isValid and window check before using
    // it.
    QPointer<MessageList> list_;
    int row_;
};

// The list itself: its children are the rows on screen.
class MessageListItems final : public QAccessibleWidget {
public:
    explicit MessageListItems(MessageList* list) : QAccessibleWidget(list, QAccessible::List) {}
    // Unregisters every RowItem this list created, since no QObject owns them.
    ~MessageListItems() override { forget(); }

    MessageList* list() const { return static_cast<MessageList*>(widget()); }

    int childCount() const override {
        const auto [first, last] = shownRows();
        // An empty model still has one child, the empty-text item; otherwise there is one child
        // per visible row.
        return first < 0 ? 1 : last - first + 1;
    }
    QAccessibleInterface* child(int index) const override {
        const auto [first, last] = shownRows();
        if (first < 0) return index == 0 ? item(kEmptyRow) : nullptr;
        // Child indexes are offsets from the first visible row: with rows 40 to 55 on screen,
        // index 3 is row 43 and index 16 is out of range.
        if (index < 0 || first + index > last) return nullptr;
        return item(first + index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only RowItems of this same list count as children. The index is recomputed from the
        // current scroll, so the same row can have different indexes over time.
        const auto* row = dynamic_cast<const RowItem*>(child);
        if (!row || row->list() != list()) return -1;
        const auto [first, last] = shownRows();
        if (first < 0) return row->row() == kEmptyRow ? 0 : -1;
        return row->row() >= first && row->row() <= last ? row->row() - first : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!list()->viewport()->rect().contains(local)) return nullptr;
        // rowAt gives -1 for a point below the last row; that point falls back to child 0, which
        // is the first visible row or the empty text.
        const int row = list()->rowAt(local.y());
        return row < 0 ? child(0) : item(row);
    }

    // The item of `row`, built on first request.
    QAccessibleInterface* item(int row) const {
        // A cached id is reused only while Qt still knows its interface; otherwise a fresh item
        // overwrites the stale entry.
        if (auto it = items_.find(row); it != items_.end()) {
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
        }
        // Pruning runs before the insert once the map holds 256 ids, but it keeps every item near
        // the screen, so the map can stay above that size.
        if (items_.size() >= kKeptItems) prune();
        auto* made = new RowItem(list(), row);
        // The map keeps the registered id so that prune and forget can later delete the interface.
        items_[row] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    void forget() {
        for (const auto& [row, id] : items_) QAccessible::deleteAccessibleInterface(id);
        items_.clear();
    }

private:
    // First and last row on screen; first -1 when the list has no rows.
    std::pair<int, int> shownRows() const {
        const MessageListModel* model = list()->messageModel();
        const int count = model ? model->rowCount() : 0;
        if (count == 0) return {-1, -1};
        const int height = list()->viewport()->height();
        // rowAt returns -1 past the last row, for example when the rows fill less than the
        // viewport; either end then falls back to the last row. A zero-height viewport treats the
        // first row as the only one.
        int first = list()->rowAt(0);
        if (first < 0) first = count - 1;
        int last = height > 0 ? list()->rowAt(height - 1) : first;
        if (last < 0) last = count - 1;
        // max keeps last at or after first, so childCount is never below 1.
        return {first, std::max(first, last)};
    }

    // Drops the items far from the visible rows.
    void prune() const {
        const auto [first, last] = shownRows();
        for (auto it = items_.begin(); it != items_.end();) {
            // With rows 100 to 120 visible, items for rows outside 36 to 184 are deleted.
            if (it->first < first - kKeptMargin || it->first > last + kKeptMargin) {
                QAccessible::deleteAccessibleInterface(it->second);
                it = items_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Mutable because items are built lazily from const accessors such as child(); keyed by row so
    // that prune can compare each key with the visible range.
    mutable std::map<int, QAccessible::Id> items_;
};

// A marked widget: its role, and its accessible name as what is read.
class RoleWidget final : public QAccessibleWidget {
public:
    RoleWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // A MessageList is matched by its namespaced class name.
    if (className == QLatin1String("kaleidra::MessageList")) {
        return new MessageListItems(static_cast<MessageList*>(widget));
    }
    // Only the most derived class name decides, so the mark wins over Qt's own views.
    if (className == QLatin1String(object->metaObject()->className())) {
        // Widgets without the property fall through to Qt's default interfaces.
        const QVariant role = widget->property(kRoleProperty);
        if (role.isValid()) return new RoleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    return nullptr;
}

MessageListItems* itemsOf(MessageList* list) {
    // Null when the list's interface did not come from this factory.
    return dynamic_cast<MessageListItems*>(QAccessible::queryAccessibleInterface(list));
}

}  // namespace

void install() {
    QAccessible::installFactory(&factory);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    // Installing here lets the mark take effect even where install was not called first.
    install();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void rowsInserted(MessageList* list, int first, int last) {
    // With no assistive technology active, no items are built and nothing is announced.
    if (!QAccessible::isActive()) return;
    MessageListItems* items = itemsOf(list);
    if (!items) return;
    if (first == 0) items->forget();  // the empty text is gone
    // Only the last 32 appended rows are announced: appending rows 0 to 99 announces rows 68 to
    // 99.
    for (int row = std::max(first, last - kAnnouncedRows + 1); row <= last; ++row) {
        QAccessibleEvent event(items->item(row), QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&event);
    }
}

void reset(MessageList* list) {
    if (!QAccessible::isActive()) return;
    if (MessageListItems* items = itemsOf(list)) items->forget();
}

}  // namespace kaleidra::chat_accessibility
