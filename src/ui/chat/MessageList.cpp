/*
 * Vertical list view that measures and places chat rows itself instead of using the base view's
 * layout. tops_ holds running row tops; measureFrom refills it whenever measuredWidth_ differs
 * from the viewport width, and updateGeometries runs that check and sets the scroll range from the
 * last total. rowAt binary-searches tops_, visualRect reads two neighbouring entries, and
 * paintEvent walks from the first damaged row until a row starts below the damaged area. Setting
 * measuredWidth_ to -1 is the shared way to force a full re-measure: on model change, reset,
 * delegate colour change and non-append inserts.
 */
#include "ui/chat/MessageList.h"

#include "ui/chat/ChatAccessibility.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageListModel.h"
#include "ui/style/Fonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kaleidra {

MessageList::MessageList(QWidget* parent) : QAbstractItemView(parent), delegate_(new MessageDelegate(this)) {
    // Before anything asks for this widget's accessible interface (Qt keeps the first one).
    chat_accessibility::install();
    setItemDelegate(delegate_);
    // The view only displays: no selection, no editing and no keyboard focus, so clicks never move
    // a current row.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // Tracking delivers moves without a pressed button, so mouseMoveEvent can switch the cursor
    // over names.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Mensajes"));
    verticalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:6px;background:transparent;margin:2px 1px;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,70);border-radius:2px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    // New colours can change wrapped heights, so the cached tops are dropped and the geometry
    // rebuilt at once.
    connect(delegate_, &QAbstractItemDelegate::sizeHintChanged, this, [this] {
        measuredWidth_ = -1;
        updateGeometries();
        viewport()->update();
    });
}

void MessageList::setMessageModel(MessageListModel* model) {
    model_ = model;
    setModel(model);
    // A new model invalidates every cached top; updateGeometries then measures all its rows.
    measuredWidth_ = -1;
    updateGeometries();
}

void MessageList::setEmptyTextColor(const QColor& color) {
    emptyTextColor_ = color;
    viewport()->update();
}

int MessageList::rowHeight(int row) const {
    // No model or a row out of range measures as 0 pixels.
    const auto line = model_ ? model_->messageAt(row) : std::nullopt;
    // Heights are taken at the current viewport width; tops_ is valid only while that equals
    // measuredWidth_.
    return line ? delegate_->heightFor(*line, viewport()->width()) : 0;
}

void MessageList::measureFrom(int row) {
    const int count = model_ ? model_->rowCount() : 0;
    // Keeps entries 0..row and drops the rest, so back() is the top of `row`. Example: five rows
    // measured (size 6); measureFrom(5) after an append keeps all six and pushes one per new row.
    tops_.resize(static_cast<size_t>(row) + 1);
    // Only a full measure sizes the storage; appends grow it geometrically.
    if (row == 0) tops_.reserve(static_cast<size_t>(count) + 1);
    // Each top is the previous top plus that row's height; the final push leaves the content
    // height last.
    for (int r = row; r < count; ++r) tops_.push_back(tops_.back() + rowHeight(r));
    measuredWidth_ = viewport()->width();
}

void MessageList::updateGeometries() {
    // A full measure happens only when the width changed or -1 forced it; otherwise tops_ is
    // trusted as current.
    if (measuredWidth_ != viewport()->width()) measureFrom(0);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content shorter than the viewport gives a range of 0..0, so there is nothing to scroll.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void MessageList::rowsInserted(const QModelIndex& parent, int start, int end) {
    // Fast path only for top-level rows at the measured width whose first row equals the current
    // row count (tops_.size() − 1): ten rows (size 11) and start 10 measure just the new rows.
    // Inserts elsewhere force a full re-measure.
    if (!parent.isValid() && measuredWidth_ == viewport()->width() && start == static_cast<int>(tops_.size()) - 1) {
        measureFrom(start);  // appended rows only
    } else {
        measuredWidth_ = -1;
    }
    // The base class runs first; updateGeometries then re-measures if the fast path was not taken.
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
    // Accessibility hears only of top-level rows, the only ones this flat list shows.
    if (!parent.isValid()) chat_accessibility::rowsInserted(this, start, end);
}

void MessageList::reset() {
    QAbstractItemView::reset();
    chat_accessibility::reset(this);
    measuredWidth_ = -1;
    updateGeometries();
    viewport()->update();
}

void MessageList::resizeEvent(QResizeEvent* event) {
    // Read before the base resize and re-measure move the maximum, so a list pinned to the end
    // stays pinned after its lines rewrap.
    const bool wasAtEnd = isNearBottom();
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
    if (wasAtEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int MessageList::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool MessageList::isNearBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    // With kNearBottom 50 and maximum 1000, any value from 950 counts as near the bottom.
    return bar->value() >= bar->maximum() - kNearBottom;
}

void MessageList::jumpToEndSoon() {
    // Queued so it runs after the inserts of the current turn; the flag makes repeated calls one
    // jump.
    if (jumpPending_) return;
    jumpPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            jumpPending_ = false;
            // Geometry is rebuilt first so the maximum includes rows added since the call.
            updateGeometries();
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}

int MessageList::rowAt(int y) const {
    // Viewport y plus scroll offset gives the content position; anything outside 0..contentHeight
    // is no row.
    const int content = y + verticalOffset();
    if (content < 0 || content >= contentHeight()) return -1;
    // upper_bound finds the first top greater than the position; the row is the one before it.
    // Tops 0, 20, 45, 70 and position 30 stop at 45 (index 2), giving row 1.
    auto it = std::upper_bound(tops_.begin(), tops_.end(), content);
    return static_cast<int>(it - tops_.begin()) - 1;
}

QRect MessageList::visualRect(const QModelIndex& index) const {
    const int row = index.row();
    // Rows not yet measured get an empty rect, since entries row and row + 1 are both needed.
    if (!index.isValid() || row + 1 >= static_cast<int>(tops_.size())) return {};
    const size_t r = static_cast<size_t>(row);
    return QRect(0, tops_[r] - verticalOffset(), viewport()->width(), tops_[r + 1] - tops_[r]);
}

void MessageList::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    QScrollBar* bar = verticalScrollBar();
    // PositionAtTop, or a row cut off above, scrolls its top to the viewport top; otherwise
    // PositionAtBottom or a row cut off below scrolls its bottom into view.
    if (hint == PositionAtTop || rect.top() < 0) {
        bar->setValue(bar->value() + rect.top());
    } else if (hint == PositionAtBottom || rect.bottom() > viewport()->height()) {
        // QRect::bottom() is top + height − 1, hence + 1 to put the row's last pixel on the
        // viewport's last line.
        bar->setValue(bar->value() + rect.bottom() - viewport()->height() + 1);
    }
}

QModelIndex MessageList::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    return row < 0 || !model_ ? QModelIndex() : model_->index(row);
}

QModelIndex MessageList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    if (!model_ || model_->rowCount() == 0) return {};
    const int last = model_->rowCount() - 1;
    // With no current index, movement starts from the last row.
    int row = currentIndex().isValid() ? currentIndex().row() : last;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious: row = std::max(0, row - 1); break;
    case MoveDown:
    case MoveNext: row = std::min(last, row + 1); break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = last; break;
    default: break;
    }
    return model_->index(row);
}

void MessageList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (!model_ || model_->rowCount() == 0) {
        QFont font = Fonts::ui(10);
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(emptyTextColor_);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, kEmptyText);
        return;
    }
    const QRect area = event->rect();
    // Starts at the row under the top of the damaged area; when rowAt finds no row it is clamped
    // to 0.
    const int first = std::max(0, rowAt(area.top()));
    const int count = model_->rowCount();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row < count; ++row) {
        const QModelIndex index = model_->index(row);
        option.rect = visualRect(index);
        // Tops grow with row number, so the first row starting below the damaged area ends the
        // loop.
        if (option.rect.top() > area.bottom()) break;
        delegate_->paint(&painter, option, index);
    }
}

void MessageList::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    const auto line = row >= 0 && model_ ? model_->messageAt(row) : std::nullopt;
    // Only a left press inside the prefix rect of the row under it emits nameTapped; the rect is
    // rebuilt from this row's layout.
    if (line && event->button() == Qt::LeftButton &&
        delegate_->prefixRect(visualRect(model_->index(row)), *line).contains(pos)) {
        emit nameTapped(event->globalPosition().toPoint(), *line);
        event->accept();
        return;
    }
    // Ignored presses pass on to the parent widget.
    event->ignore();
}

void MessageList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    const auto line = row >= 0 && model_ ? model_->messageAt(row) : std::nullopt;
    const bool onName = line && delegate_->prefixRect(visualRect(model_->index(row)), *line).contains(pos);
    // The hand cursor shows exactly where a press would emit nameTapped, using the same hit test.
    viewport()->setCursor(onName ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->ignore();
}

}  // namespace kaleidra
