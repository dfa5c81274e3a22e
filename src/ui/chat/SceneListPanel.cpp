/*
 * Shows the available scenes over the panel: a search field, a scrollable strip of team filter
 * chips, a list of scenes painted by a custom delegate, a label for the empty case and a hover
 * card that appears after a delay. User actions only go to SceneFlow (search text, chip taps,
 * chosen scene, close). refresh then reads SceneFlow's search and filter, builds rows through
 * SceneDirectory and replaces the model only when the shown fields differ. The hover card is
 * driven by a Scheduler timer, which the destructor cancels.
 */
#include "ui/chat/SceneListPanel.h"

#include "core/chat/SceneFlow.h"
#include "ui/chat/AvatarSource.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
enum Role { RowRole = Qt::UserRole + 1 };

// Paints each row by reading the SceneRow from the model directly rather than through data()
// roles, so it keeps a reference to the model.
class SceneRowDelegate final : public QStyledItemDelegate {
public:
    SceneRowDelegate(const SceneListModel& model, AvatarSource* avatars, SceneListPanel::TeamColor color,
                     QObject* parent)
        : QStyledItemDelegate(parent), model_(model), avatars_(avatars), color_(std::move(color)) {}

    // The fixed row size goes with the list's uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {280, 44}; }

    // Lays out left to right, moving x along: an optional lock, a 28 px avatar, a bold "[team] "
    // in the team colour, the owner name cut to fit, a dim member count and a chevron at the right
    // edge.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const SceneRow& row = model_.rows().at(index.row());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // A 2 px inset leaves a gap between neighbouring rows.
        const QRect r = option.rect.adjusted(2, 2, -2, -2);
        p->setPen(Qt::NoPen);
        // The row background is brighter under the pointer; this state is kept up to date because
        // mouse tracking is on.
        p->setBrush(QColor(255, 255, 255, option.state & QStyle::State_MouseOver ? 30 : 14));
        p->drawRoundedRect(r, 8, 8);
        int x = r.left() + 8;
        // The lock is an arc for the shackle over a filled body, and it takes a 16 px slot before
        // the avatar.
        if (row.locked) {
            p->setPen(QPen(QColor(0xFF, 0xC1, 0x07), 1.6));
            p->setBrush(Qt::NoBrush);
            const QRectF body(x, r.center().y() - 2, 10, 8);
            p->drawArc(QRectF(x + 2, r.center().y() - 8, 6, 10), 0, 180 * 16);
            p->setBrush(QColor(0xFF, 0xC1, 0x07));
            p->drawRect(body);
            x += 16;
        }
        const QColor team = color_(row.ownerTeam);
        paintAvatar(*p, QRectF(x, r.center().y() - 14, 28, 28),
                    avatars_ ? avatars_->avatar(row.ownerRobloxId) : QImage(), team);
        x += 36;
        QFont bold = option.font;
        bold.setBold(true);
        const QString prefix = QStringLiteral("[") + row.ownerTeam + QStringLiteral("] ");
        p->setFont(bold);
        p->setPen(team);
        const QFontMetrics fmBold(bold);
        p->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::TextSingleLine, prefix);
        x += fmBold.horizontalAdvance(prefix);
        p->setFont(option.font);
        p->setPen(Qt::white);
        const QFontMetrics fm(option.font);
        const QString count = QStringLiteral(" (%1)").arg(row.memberCount);
        // The room for the name leaves the count and 24 px for the chevron. For example, with
        // r.right() = 300, x = 120 and a count 20 px wide, that gives 300 − 24 − 120 − 20 = 136
        // px. The value is clamped at 0.
        const int nameRoom = std::max(0, r.right() - 24 - x - fm.horizontalAdvance(count));
        const QString name = fm.elidedText(row.ownerName, Qt::ElideRight, nameRoom);
        p->drawText(QRect(x, r.top(), nameRoom, r.height()), Qt::AlignVCenter | Qt::TextSingleLine, name);
        // x advances by the width of the shortened name, so the count sits right after it.
        x += fm.horizontalAdvance(name);
        p->setPen(QColor(255, 255, 255, 140));
        p->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::TextSingleLine, count);
        p->setPen(QPen(QColor(255, 255, 255, 160), 1.6));
        const QPointF tip(r.right() - 10, r.center().y());
        p->drawLine(tip, tip + QPointF(-5, -5));
        p->drawLine(tip, tip + QPointF(-5, 5));
        p->restore();
    }

private:
    const SceneListModel& model_;
    AvatarSource* avatars_;
    SceneListPanel::TeamColor color_;
};
}  // namespace

// A full reset, because the whole list is replaced at once.
void SceneListModel::setRows(QList<SceneRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SceneListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Builds text such as "Cerrada: [Team] Owner (3)" for a locked scene, and the same without the
// prefix otherwise.
QString SceneListModel::rowText(const SceneRow& row) {
    return (row.locked ? QStringLiteral("Cerrada: ") : QString()) + QStringLiteral("[") + row.ownerTeam +
           QStringLiteral("] ") + row.ownerName + QStringLiteral(" (%1)").arg(row.memberCount);
}

QVariant SceneListModel::data(const QModelIndex& index, int role) const {
    // Invalid or out-of-range indexes give an empty value.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const SceneRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return rowText(row);
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole: return SceneDirectory::hoverText(row);
    default: return {};
    }
}

SceneListPanel::SceneListPanel(QWidget* panel, SceneFlow& flow, Scheduler& scheduler, AvatarSource* avatars,
                               TeamColor teamColor)
    : PanelVeil(panel, kMaxSize, true), flow_(flow), scheduler_(scheduler), avatars_(avatars),
      teamColor_(std::move(teamColor)) {
    setObjectName(QStringLiteral("sceneListPanel"));
    setAccessibleName(QStringLiteral("Escenas Disponibles"));
    QPushButton* close = nullptr;
    addTitleRow(QStringLiteral("Escenas Disponibles"), &close);
    // Closing only tells SceneFlow; the panel does not hide itself here.
    connect(close, &QPushButton::clicked, this, [this] { flow_.closeSceneList(); });

    search_ = new QLineEdit(card());
    search_->setPlaceholderText(QStringLiteral("Buscar por usuario o equipo..."));
    search_->setAccessibleName(QStringLiteral("Buscar por usuario o equipo..."));
    search_->setClearButtonEnabled(true);
    search_->setStyleSheet(QStringLiteral("QLineEdit{color:white;background:rgba(255,255,255,20);border:none;"
                                          "border-radius:6px;padding:6px;}"));
    // textEdited fires only for user edits, so the setText in refresh does not echo back into
    // SceneFlow.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { flow_.setSearch(text); });
    cardLayout()->addWidget(search_);

    auto* chipScroll = new QScrollArea(card());
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin bar that only hints at more chips, as in the message list.
    chipScroll->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal{height:4px;background:transparent;margin:0;}"
        "QScrollBar::handle:horizontal{background:rgba(255,255,255,70);border-radius:2px;min-width:24px;}"
        "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0;}"
        "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:transparent;}"));
    // The chips sit in a horizontally scrolling strip of fixed height.
    chipScroll->setFixedHeight(38);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    chipScroll->viewport()->setAutoFillBackground(false);
    chipBox_ = new QWidget(chipScroll);
    chipRow_ = new QHBoxLayout(chipBox_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    chipScroll->setWidget(chipBox_);
    chipBox_->setAutoFillBackground(false);
    cardLayout()->addWidget(chipScroll);

    model_ = new SceneListModel(this);
    list_ = new QListView(card());
    list_->setAccessibleName(QStringLiteral("Escenas"));
    list_->setModel(model_);
    // The delegate gets its own copy of the colour function and is parented to the list.
    list_->setItemDelegate(new SceneRowDelegate(*model_, avatars_, teamColor_, list_));
    list_->setMouseTracking(true);
    // Tracking on the viewport delivers MouseMove events without a button held, which feed both
    // the hover card and the hover highlight.
    list_->viewport()->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;color:white;}"));
    list_->viewport()->setAutoFillBackground(false);
    list_->viewport()->installEventFilter(this);
    // Selecting a row chooses it: a click, Space, or a screen reader's select (the one action
    // a reader has on a row). In this mode the arrow keys move without selecting; Enter chooses too.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    // The selection is cleared at once so the same row can be chosen again. The nested
    // selectionChanged signal that clearing emits carries an empty selection and returns early.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (selected.isEmpty()) return;
                const int row = selected.indexes().first().row();
                list_->selectionModel()->clearSelection();
                if (row < model_->rows().size()) flow_.chooseScene(model_->rows().at(row).ownerName);
            });
    // A filter on the list itself catches Enter; the viewport filter installed earlier catches
    // pointer moves.
    list_->installEventFilter(this);
    cardLayout()->addWidget(list_, 1);

    // The empty label and the list both stretch, and refresh shows only one of them.
    empty_ = plainLabel(QString(), card(), QStringLiteral("color:rgba(255,255,255,150);"));
    empty_->setAlignment(Qt::AlignCenter);
    cardLayout()->addWidget(empty_, 1);
    hover_ = plainLabel(QString(), card(),
                        QStringLiteral("color:white;background:rgba(0,0,0,200);border-radius:6px;padding:6px;"));
    hover_->setObjectName(QStringLiteral("sceneHoverCard"));
    hover_->setWordWrap(true);
    hover_->hide();
    cardLayout()->addWidget(hover_);
    // A newly arrived avatar repaints the visible rows.
    if (avatars_) connect(avatars_, &AvatarSource::arrived, list_->viewport(), qOverload<>(&QWidget::update));
    relayout();
}

SceneListPanel::~SceneListPanel() {
    // Cancels a pending hover callback so it cannot run after the panel is gone.
    scheduler_.cancel(hoverTimer_);
}

void SceneListPanel::refresh(const QList<UserRecord>& users, const QList<SceneRecord>& scenes,
                             const QString& myUserId) {
    const SceneDirectory directory(users);
    // The field is only rewritten when it differs from SceneFlow's search, which leaves the cursor
    // alone while the user types.
    if (search_->text() != flow_.search()) search_->setText(flow_.search());
    QList<SceneRow> rows = directory.listedScenes(scenes, myUserId, flow_.search(), flow_.filterTeam());
    // Only sceneId, memberCount, locked, memberLabels and ownerName are compared to decide whether
    // the rows changed.
    const bool same = rows.size() == model_->rows().size() &&
                      std::equal(rows.cbegin(), rows.cend(), model_->rows().cbegin(), [](const auto& a, const auto& b) {
                          return a.sceneId == b.sceneId && a.memberCount == b.memberCount && a.locked == b.locked &&
                                 a.memberLabels == b.memberLabels && a.ownerName == b.ownerName;
                      });
    if (!same) {
        model_->setRows(std::move(rows));
        // Hides the hover card, since its row index may now point at a different scene.
        hoverRow(-1);
    }
    const QStringList teams = directory.teamChips(scenes);
    // The chips are rebuilt only when the team list or the active filter changes.
    if (teams != chips_ || flow_.filterTeam() != chipFilter_) rebuildChips(teams);
    const bool none = model_->rows().isEmpty();
    empty_->setText(none ? SceneDirectory::emptyText(flow_.search(), flow_.filterTeam()) : QString());
    empty_->setVisible(none);
    list_->setVisible(!none);
}

void SceneListPanel::rebuildChips(const QStringList& teams) {
    chips_ = teams;
    chipFilter_ = flow_.filterTeam();
    // Removes every item, the trailing stretch included; deleting the null widget of a spacer does
    // nothing.
    while (QLayoutItem* item = chipRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // chipBox_'s parent is the scroll area's viewport and its grandparent is the scroll area, so
    // the whole strip hides when there are no teams.
    chipBox_->parentWidget()->parentWidget()->setVisible(!teams.isEmpty());
    if (teams.isEmpty()) return;
    auto add = [this](const QString& text, const QString& team, const QColor& color, bool selected) {
        auto* chip = new QPushButton(text, chipBox_);
        chip->setAccessibleName(text);
        chip->setCheckable(true);
        // A click toggles the chip locally, but the checked state is set again from SceneFlow's
        // filter at the next rebuild.
        chip->setChecked(selected);
        chip->setCursor(Qt::PointingHandCursor);
        // With no focus on the chips, Tab goes straight from the search field to the list.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:rgba(255,255,255,14);border:1px solid %1;"
                                           "border-radius:12px;padding:3px 10px;}"
                                           "QPushButton:checked{color:black;background:%1;font-weight:bold;}")
                                .arg(color.name()));
        connect(chip, &QPushButton::clicked, this, [this, team] { flow_.tapChip(team); });
        chipRow_->addWidget(chip);
    };
    add(QStringLiteral("Todos"), QString(), QColor(Qt::white), chipFilter_.isEmpty());
    for (const QString& team : teams) add(team, team, teamColor_(team), chipFilter_ == team);
    chipRow_->addStretch();
}

QStringList SceneListPanel::chipTexts() const {
    QStringList out;
    for (auto* chip : chipBox_->findChildren<QPushButton*>()) out.append(chip->text() + (chip->isChecked() ? "*" : ""));
    return out;
}

void SceneListPanel::tapChip(const QString& text) {
    for (auto* chip : chipBox_->findChildren<QPushButton*>()) {
        // Clicks every chip whose text matches, going through the same handler as a real click.
        if (chip->text() == text) chip->click();
    }
}

QString SceneListPanel::emptyText() const {
    return empty_->isVisible() ? empty_->text() : QString();
}

QString SceneListPanel::hoverText() const {
    return hover_->isVisible() ? hover_->text() : QString();
}

void SceneListPanel::hoverRow(int row) {
    // Returns early for the same row, so moving within one row does not restart the delay.
    if (row == hoverRow_) return;
    hoverRow_ = row;
    scheduler_.cancel(hoverTimer_);
    hoverTimer_ = Scheduler::kNoTimer;
    hover_->hide();
    if (row < 0) return;
    // The card appears only after kHoverDelay without a row change.
    hoverTimer_ = scheduler_.singleShot(kHoverDelay, this, [this] {
        hoverTimer_ = Scheduler::kNoTimer;
        // The row is checked again, since the model may have changed during the delay.
        if (hoverRow_ < 0 || hoverRow_ >= model_->rows().size()) return;
        hover_->setText(SceneDirectory::hoverText(model_->rows().at(hoverRow_)));
        hover_->show();
    });
}

bool SceneListPanel::eventFilter(QObject* watched, QEvent* event) {
    // Enter on the current row chooses it too, for keyboard and screen-reader users.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Uses the current index, because in this selection mode the arrow keys move it
            // without selecting anything. Enter is consumed even when no row is current.
            const int row = list_->currentIndex().row();
            if (row >= 0 && row < model_->rows().size()) flow_.chooseScene(model_->rows().at(row).ownerName);
            return true;
        }
    }
    if (list_ && watched == list_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            // Over empty space indexAt gives an invalid index with row −1, which hides the card.
            hoverRow(list_->indexAt(move->position().toPoint()).row());
        } else if (event->type() == QEvent::Leave) {
            hoverRow(-1);
        }
    }
    // Every event not handled above goes on to PanelVeil.
    return PanelVeil::eventFilter(watched, event);
}

}  // namespace kaleidra
