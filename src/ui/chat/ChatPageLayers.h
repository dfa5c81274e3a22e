#pragma once

#include "core/chat/ChatMessage.h"
#include "core/common/Scheduler.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QVBoxLayout;
class QWidget;

namespace kaleidra {

class AppReportPopup;
class AvatarSource;
class ImageLoader;
class JoinRequestPopup;
class MembersPanel;
class OutcomePopup;
class OverlayChatState;
class ReportPopup;
class SceneListPanel;
class ToastView;
class VoiceService;

// What the chat page draws over or below its body: the scene list and members
// panels, the join-request and outcome popups, the report and bug-report popups,
// the toast. Each layer exists only while its state says it is shown; all of them
// go with the page.
class ChatPageLayers final : public QObject {
    Q_OBJECT
public:
    using TeamColor = std::function<QColor(const QString& team)>;

    // The popups stand in `column` (the panel's), below the body.
    ChatPageLayers(QWidget* panel, QVBoxLayout* column, OverlayChatState& state, Scheduler& scheduler,
                   VoiceService* voice, ImageLoader* images, TeamColor teamColor, QObject* parent = nullptr);

    // Makes the layers match the state.
    void refresh();
    // `_showReportMenu`: the one-entry menu at the press, unless the line is the
    // user's own or has no sender id.
    void showReportMenu(const QPoint& globalPosition, const ChatMessage& line);

    SceneListPanel* sceneList() const;
    MembersPanel* members() const;
    JoinRequestPopup* joinRequest() const { return joinRequest_; }
    OutcomePopup* outcome() const { return outcome_; }
    ReportPopup* reportPopup() const;
    AppReportPopup* appReportPopup() const;
    ToastView* toast() const { return toast_; }
    // Whether any layer covers the panel (the panel keeps its full height then).
    bool coversPanel() const;

private:
    template <typename Layer, typename Make>
    void keep(QPointer<Layer>& layer, bool shown, Make make);

    QWidget* panel_;
    OverlayChatState& state_;
    Scheduler& scheduler_;
    VoiceService* voice_;
    TeamColor teamColor_;
    AvatarSource* avatars_;
    JoinRequestPopup* joinRequest_;
    OutcomePopup* outcome_;
    ToastView* toast_;
    QPointer<SceneListPanel> sceneList_;
    QPointer<MembersPanel> members_;
    QPointer<ReportPopup> report_;
    QPointer<AppReportPopup> appReport_;
};

}  // namespace kaleidra
