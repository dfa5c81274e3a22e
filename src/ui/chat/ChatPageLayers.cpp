/*
 * Keeps the chat page's extra layers in step with OverlayChatState. The join-request and outcome
 * popups and the toast are built once and only shown or hidden. The scene list, members, report
 * and app-report layers are created on demand by keep() and destroyed when their flag turns off.
 * Callers run refresh() after state changes, and avatar directory changes trigger it too. The
 * QPointer fields are what tell coversPanel() and the accessors whether a layer currently exists.
 */
#include "ui/chat/ChatPageLayers.h"

#include "core/chat/OverlayChatState.h"
#include "core/chat/SceneDirectory.h"
#include "core/net/NetworkController.h"
#include "ui/chat/AvatarSource.h"
#include "ui/chat/MembersPanel.h"
#include "ui/chat/ReportPopups.h"
#include "ui/chat/SceneListPanel.h"
#include "ui/chat/ScenePopups.h"

#include <QMenu>
#include <QVBoxLayout>

namespace kaleidra {

ChatPageLayers::ChatPageLayers(QWidget* panel, QVBoxLayout* column, OverlayChatState& state, Scheduler& scheduler,
                               VoiceService* voice, ImageLoader* images, TeamColor teamColor, QObject* parent)
    : QObject(parent), panel_(panel), state_(state), scheduler_(scheduler), voice_(voice),
      teamColor_(std::move(teamColor)) {
    // AvatarSource is parented to this object, so it lives exactly as long as the layers and is
    // shared by every panel built later.
    avatars_ = new AvatarSource(&state.avatars(), images, this);
    connect(&state.avatars(), &AvatarDirectory::changed, this, &ChatPageLayers::refresh);
    // These two popups live in the panel's column for the page's whole life; refresh() only
    // toggles their visibility and content.
    joinRequest_ = new JoinRequestPopup(panel);
    outcome_ = new OutcomePopup(panel);
    column->addWidget(joinRequest_, 0, Qt::AlignHCenter);
    column->addWidget(outcome_, 0, Qt::AlignHCenter);
    connect(joinRequest_, &JoinRequestPopup::answered, this,
            [this](bool accepted) { state_.scenes().respondJoin(accepted); });
    // The toast is a child of the panel but is not added to the column, so it floats over the
    // other widgets instead of taking layout space.
    toast_ = new ToastView(panel);
}

// Creates the layer the first time `shown` is true and tears it down when it turns false. While
// the state stays the same on either side, nothing happens, so an open panel is never rebuilt by a
// refresh. Teardown hides the layer at once, but deleteLater frees it only after the current
// event, because a layer's own button may be what led here.
template <typename Layer, typename Make>
void ChatPageLayers::keep(QPointer<Layer>& layer, bool shown, Make make) {
    if (shown && !layer) {
        layer = make();
        layer->show();
        layer->raise();
    } else if (!shown && layer) {
        layer->hide();
        layer->deleteLater();
        layer.clear();
    }
}

void ChatPageLayers::refresh() {
    SceneFlow& flow = state_.scenes();
    const auto& request = flow.joinRequest();
    if (request.shown) joinRequest_->setRequester(request.requester);
    joinRequest_->setVisible(request.shown);
    if (flow.outcome().shown) outcome_->setText(flow.outcome().text);
    outcome_->setVisible(flow.outcome().shown);

    NetworkController& net = state_.network();
    // With no signed-in id, `me` is an empty string.
    const QString me = net.userId().value_or(QString());
    keep(sceneList_, flow.sceneListShown(),
         [&] { return new SceneListPanel(panel_, flow, scheduler_, avatars_, teamColor_); });
    // A panel just created by keep() is filled here in the same pass, so it never shows up empty.
    if (sceneList_) sceneList_->refresh(net.users(), net.scenes(), me);
    keep(members_, flow.membersShown(), [&] { return new MembersPanel(panel_, flow, voice_, avatars_, teamColor_); });
    if (members_) {
        const SceneDirectory directory(net.users());
        members_->refresh(directory.members(net.scenes(), state_.currentSceneId().value_or(QString()), me),
                          flow.isSceneOwner());
    }

    ChatReports& reports = state_.reports();
    keep(report_, reports.reportPopup().shown, [&] { return new ReportPopup(panel_, reports); });
    keep(appReport_, reports.appReportPopup().shown, [&] { return new AppReportPopup(panel_, reports); });

    const ChatToasts& toasts = state_.toasts();
    if (toasts.shown()) {
        // showToast is called again only for a new text or colour, or after the toast was hidden.
        // A refresh with the same toast leaves the one already on screen alone.
        if (toast_->text() != toasts.text() || toast_->color() != QColor::fromRgba(toasts.color()) ||
            !toast_->isVisible()) {
            toast_->showToast(toasts.text(), QColor::fromRgba(toasts.color()));
        }
        // Raised on every refresh so it stays above any layer that keep() has just created and
        // raised.
        toast_->raise();
    } else {
        toast_->hide();
    }
}

SceneListPanel* ChatPageLayers::sceneList() const { return sceneList_; }
MembersPanel* ChatPageLayers::members() const { return members_; }
ReportPopup* ChatPageLayers::reportPopup() const { return report_; }
AppReportPopup* ChatPageLayers::appReportPopup() const { return appReport_; }

bool ChatPageLayers::coversPanel() const {
    return !sceneList_.isNull() || !members_.isNull() || !report_.isNull() || !appReport_.isNull();
}

void ChatPageLayers::showReportMenu(const QPoint& globalPosition, const ChatMessage& line) {
    if (!state_.reports().canReport(line)) return;
    auto* menu = new QMenu(panel_);
    // The menu deletes itself when closed, so each right-click makes a fresh one and nothing piles
    // up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Menú de reporte"));
    menu->setStyleSheet(QStringLiteral("QMenu{background:#1E1E1E;color:white;border:1px solid #555;border-radius:6px;}"
                                       "QMenu::item{padding:6px 18px;}QMenu::item:selected{background:rgba(255,255,255,30);}"));
    // The id and name are copied into the lambda, so the action does not depend on `line`
    // outliving this call.
    const QString id = line.senderId.value_or(QString());
    const QString name = line.senderName;
    connect(menu->addAction(QStringLiteral("Reportar usuario")), &QAction::triggered, this,
            [this, id, name] { state_.reports().showReportDialog(id, name); });
    menu->popup(globalPosition);
}

}  // namespace kaleidra
