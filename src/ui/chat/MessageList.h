#pragma once

#include "core/chat/ChatMessage.h"

#include <QAbstractItemView>
#include <QColor>

#include <vector>

namespace kaleidra {

class MessageDelegate;
class MessageListModel;

// A scrolling list of chat lines drawn by MessageDelegate. Row heights are
// measured once per row (again only when the width changes) and kept as running
// totals, so appending costs only the new rows and painting only the visible
// ones, however many lines are stored. "No hay mensajes." stands in an empty list.
class MessageList final : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kNearBottom = 50;
    static inline const QString kEmptyText = QStringLiteral("No hay mensajes.");

    explicit MessageList(QWidget* parent = nullptr);

    void setMessageModel(MessageListModel* model);
    MessageListModel* messageModel() const { return model_; }
    MessageDelegate* messageDelegate() const { return delegate_; }
    void setEmptyTextColor(const QColor& color);

    // Scrolled to within 50 pixels of the end.
    bool isNearBottom() const;
    // Jumps to the end once the pending changes are drawn; calls within one turn
    // of the event loop make one jump.
    void jumpToEndSoon();
    bool jumpPending() const { return jumpPending_; }
    int contentHeight() const { return tops_.empty() ? 0 : tops_.back(); }
    // The row at a viewport position, or -1.
    int rowAt(int y) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    // A press on a line's name prefix, with the global press position.
    void nameTapped(const QPoint& globalPosition, const ChatMessage& line);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override {}
    void mouseDoubleClickEvent(QMouseEvent* event) override {}

private:
    void measureFrom(int row);
    int rowHeight(int row) const;

    MessageListModel* model_ = nullptr;
    MessageDelegate* delegate_;
    QColor emptyTextColor_ = QColor(255, 255, 255, 150);
    // tops_[i] is the top of row i; tops_[rowCount] the content height.
    std::vector<int> tops_{0};
    int measuredWidth_ = -1;
    bool jumpPending_ = false;
};

}  // namespace kaleidra
