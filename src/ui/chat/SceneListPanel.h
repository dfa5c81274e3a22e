#pragma once

#include "core/chat/SceneDirectory.h"
#include "core/common/Scheduler.h"
#include "ui/chat/PanelVeil.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QListView;

namespace kaleidra {

class AvatarSource;
class SceneFlow;

// The scene list's rows as a list model: the display text of a row is what a
// screen reader reads ("[CNP] ana_rp (3)", with "cerrada" for a locked scene).
class SceneListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<SceneRow> rows);
    const QList<SceneRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    static QString rowText(const SceneRow& row);

private:
    QList<SceneRow> rows_;
};

// "Escenas Disponibles": the other scenes of the game server, a search field, team
// chips and one row per scene; hovering a row for 200 ms shows its members. It
// draws the SceneFlow's panel state and forwards the taps to it.
class SceneListPanel final : public PanelVeil {
    Q_OBJECT
public:
    static constexpr QSize kMaxSize{320, 420};
    static constexpr Scheduler::Duration kHoverDelay{200};
    using TeamColor = std::function<QColor(const QString& team)>;

    SceneListPanel(QWidget* panel, SceneFlow& flow, Scheduler& scheduler, AvatarSource* avatars, TeamColor teamColor);
    ~SceneListPanel() override;

    // Builds the rows and chips again from the connection's lists.
    void refresh(const QList<UserRecord>& users, const QList<SceneRecord>& scenes, const QString& myUserId);

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    SceneListModel* model() const { return model_; }
    QStringList chipTexts() const;
    void tapChip(const QString& text);
    // The empty text shown, or "" while rows are listed.
    QString emptyText() const;
    // The members text of the row under the pointer, or "".
    QString hoverText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips(const QStringList& teams);
    void hoverRow(int row);

    SceneFlow& flow_;
    Scheduler& scheduler_;
    AvatarSource* avatars_;
    TeamColor teamColor_;
    QLineEdit* search_;
    QWidget* chipBox_;
    QHBoxLayout* chipRow_;
    QStringList chips_;
    QString chipFilter_;
    QListView* list_;
    SceneListModel* model_;
    class QLabel* empty_;
    class QLabel* hover_;
    int hoverRow_ = -1;
    Scheduler::TimerId hoverTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
