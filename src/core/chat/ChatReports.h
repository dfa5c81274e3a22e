#pragma once

#include "core/chat/ChatMessage.h"
#include "core/common/JsonRead.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kaleidra {

class ChatToasts;
class HttpClient;
class NetworkController;
class OwnLines;

// Reports from the chat page: a player reported for one of their lines (the
// report popup and "/api/reports"), and a bug report or suggestion (the app
// report popup and "/api/app-reports"). Every outcome is a toast.
class ChatReports final : public QObject {
    Q_OBJECT
public:
    struct ReportPopup {
        bool shown = false;
        QString userId;
        QString userName;
        QString reason;
    };
    struct AppReportPopup {
        bool shown = false;
        QString title;
        QString description;
        QString imageUrl;
    };
    // The current scene's lines, for the report's context.
    using SceneLines = std::function<QList<ChatMessage>()>;

    static constexpr int kContextLines = 5;

    ChatReports(HttpClient* http, NetworkController& network, QString backendUrl, ChatToasts& toasts,
                const OwnLines& own, SceneLines sceneLines, QObject* parent = nullptr);

    // Whether the report menu opens for this line: it has a sender id and is not the user's own.
    bool canReport(const ChatMessage& line) const;

    const ReportPopup& reportPopup() const { return report_; }
    const AppReportPopup& appReportPopup() const { return appReport_; }

    // `_showReportDialog`: remembers the sender, empties the reason, shows the popup.
    void showReportDialog(const QString& userId, const QString& userName);
    void setReason(const QString& reason) { report_.reason = reason; }
    void cancelReport();
    // "Reportar": a blank reason keeps the popup; otherwise it hides and the report goes.
    void confirmReport();
    // `_submitReport`.
    void submitReport(const QString& userId, const QString& reason);

    // The header's bug button: the three fields empty, the popup shown.
    void openAppReport();
    void setAppReportFields(const QString& title, const QString& description, const QString& imageUrl);
    void cancelAppReport();
    // `_submitAppReport`.
    void submitAppReport();

    // The last five lines (or fewer), oldest first, as the report sends them.
    static json::OrderedJson messageContext(const QList<ChatMessage>& lines);

signals:
    void changed();

private:
    HttpClient* http_;
    NetworkController& network_;
    QString backendUrl_;
    ChatToasts& toasts_;
    const OwnLines& own_;
    SceneLines sceneLines_;
    ReportPopup report_;
    AppReportPopup appReport_;
};

}  // namespace kaleidra
