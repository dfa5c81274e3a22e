/*
 * Sends two kinds of report to the backend and turns every outcome into a toast. A player report
 * runs from showReportDialog, which stores the sender, through setReason to confirmReport, which
 * hides the popup and hands the trimmed reason to submitReport. submitReport attaches the current
 * scene's last kContextLines lines, which it gets through the SceneLines callback. An app report
 * runs from openAppReport through setAppReportFields to submitAppReport. The popups' state lives
 * in report_ and appReport_, and each change of visibility emits changed(). Both requests share
 * the same total timeout.
 */
#include "core/chat/ChatReports.h"

#include "core/chat/ChatToasts.h"
#include "core/chat/OwnLines.h"
#include "core/common/Logger.h"
#include "core/http/HttpClient.h"
#include "core/net/NetworkController.h"

#include <QUrl>

namespace kaleidra {

namespace {
// A report the backend never answers ends as a failed one.
constexpr std::chrono::milliseconds kSendLimit{15000};
}  // namespace


// The three references must outlive this object. http may be null; both submit paths check it and
// show a red toast instead of sending.
ChatReports::ChatReports(HttpClient* http, NetworkController& network, QString backendUrl, ChatToasts& toasts,
                         const OwnLines& own, SceneLines sceneLines, QObject* parent)
    : QObject(parent), http_(http), network_(network), backendUrl_(std::move(backendUrl)), toasts_(toasts),
      own_(own), sceneLines_(std::move(sceneLines)) {}

// System lines and lines whose sender id arrived empty carry no id, so they never offer the report
// menu. The own-line test needs both the name and the id.
bool ChatReports::canReport(const ChatMessage& line) const {
    if (!line.senderId || line.senderId->isEmpty()) return false;
    return !own_.isOwn(line.senderName, *line.senderId);
}

// The reason is reset here, so a reason typed for an earlier sender is never sent with this one.
void ChatReports::showReportDialog(const QString& userId, const QString& userName) {
    report_ = {true, userId, userName, QString()};
    emit changed();
}

void ChatReports::cancelReport() {
    report_.shown = false;
    emit changed();
}

// A reason of only spaces returns before the popup hides, so the popup stays open. The user id
// comes from report_, which holds whatever showReportDialog stored.
void ChatReports::confirmReport() {
    const QString reason = report_.reason.trimmed();
    if (!report_.shown || reason.isEmpty()) return;
    report_.shown = false;
    emit changed();
    submitReport(report_.userId, reason);
}

json::OrderedJson ChatReports::messageContext(const QList<ChatMessage>& lines) {
    json::OrderedJson context = json::OrderedJson::array();
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kContextLines); i < lines.size(); ++i) {
        const ChatMessage& line = lines[i];
        json::OrderedJson item;
        item["author"] = json::toStd(line.senderName);
        item["text"] = json::toStd(line.body);
        item["timestamp"] = json::toStd(line.receivedAt.toString(Qt::ISODateWithMs));
        context.push_back(std::move(item));
    }
    return context;
}

// Without authentication, a token or an HTTP client, the user gets a red toast and no request goes
// out.
void ChatReports::submitReport(const QString& userId, const QString& reason) {
    const auto& token = network_.token();
    if (!network_.isAuthenticated() || !token || !http_) {
        toasts_.showToast(QStringLiteral("Error: No autenticado"), ChatToasts::kRed);
        return;
    }
    json::OrderedJson body;
    // A missing server id is sent as an empty string, not omitted.
    body["serverId"] = json::toStd(network_.serverId().value_or(QString()));
    body["reportedUserId"] = json::toStd(userId);
    // The reason is trimmed again because callers other than confirmReport may pass it untrimmed.
    body["reason"] = json::toStd(reason.trimmed());
    // An empty SceneLines function yields an empty context array rather than a missing field.
    body["messageContext"] = messageContext(sceneLines_ ? sceneLines_() : QList<ChatMessage>());
    HttpOptions options;
    options.totalTimeout = kSendLimit;
    options.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token->toUtf8()}};
    http_->postJson(QUrl(backendUrl_ + QStringLiteral("/api/reports")), QByteArray::fromStdString(json::dump(body)),
                    options, this, [this](const HttpResponse& response) {
                        // With no answer at all, the toast shows the response's errorText.
                        if (!response.hasAnswer()) {
                            toasts_.showToast(QStringLiteral("Error de conexión: ") + response.errorText,
                                              ChatToasts::kRed);
                            return;
                        }
                        // Only 201 counts as success here; any other status, including other 2xx
                        // codes, takes the error path.
                        if (response.status == 201) {
                            toasts_.showToast(QStringLiteral("Reporte enviado correctamente"), ChatToasts::kGreen);
                            return;
                        }
                        // The checks run in order. A body that is not a JSON object gives the
                        // numeric-status toast, even for 429, so the rate-limit message appears
                        // only with a parsable body.
                        const auto decoded = json::parseObject(response.body.toStdString());
                        if (!decoded) {
                            toasts_.showToast(QStringLiteral("Error: ") + QString::number(response.status),
                                              ChatToasts::kRed);
                        } else if (response.status == 429) {
                            toasts_.showToast(QStringLiteral("Espera antes de reportar de nuevo"), ChatToasts::kOrange);
                        } else {
                            // An absent or empty "error" field is shown as "Error desconocido".
                            const QString error = json::readString(*decoded, {"error"});
                            toasts_.showToast(QStringLiteral("Error al reportar: ") +
                                                  (error.isEmpty() ? QStringLiteral("Error desconocido") : error),
                                              ChatToasts::kRed);
                        }
                    });
}

// Opening always starts from three empty fields, whatever the last popup held.
void ChatReports::openAppReport() {
    appReport_ = {true, QString(), QString(), QString()};
    emit changed();
}

// The fields are stored as typed and trimmed only at submit. No changed() is emitted here.
void ChatReports::setAppReportFields(const QString& title, const QString& description, const QString& imageUrl) {
    appReport_.title = title;
    appReport_.description = description;
    appReport_.imageUrl = imageUrl;
}

void ChatReports::cancelAppReport() {
    appReport_.shown = false;
    emit changed();
}

// Validation runs before the popup hides, so a missing title or description keeps the popup open
// behind the red toast.
void ChatReports::submitAppReport() {
    const QString title = appReport_.title.trimmed();
    const QString description = appReport_.description.trimmed();
    const QString image = appReport_.imageUrl.trimmed();
    if (title.isEmpty() || description.isEmpty()) {
        toasts_.showToast(QStringLiteral("Por favor completa el título y la descripción"), ChatToasts::kRed);
        return;
    }
    appReport_.shown = false;
    emit changed();
    // By this point the popup is already hidden, so a missing client loses the typed report.
    if (!http_) {
        toasts_.showToast(QStringLiteral("Error de conexión"), ChatToasts::kRed);
        return;
    }
    json::OrderedJson body;
    body["title"] = json::toStd(title);
    body["description"] = json::toStd(description);
    body["images"] = json::OrderedJson::array();
    // The image is optional. An empty URL sends an empty "images" array; otherwise the array holds
    // exactly one URL.
    if (!image.isEmpty()) body["images"].push_back(json::toStd(image));
    // Unlike submitReport, there is no authentication check. A missing token sends an empty value
    // in both the cookie and the bearer header.
    const QByteArray token = network_.token().value_or(QString()).toUtf8();
    HttpOptions options;
    options.totalTimeout = kSendLimit;
    options.headers = {{"Content-Type", "application/json"},
                       {"Cookie", "better-auth.session_token=" + token},
                       {"Authorization", "Bearer " + token}};
    http_->postJson(QUrl(backendUrl_ + QStringLiteral("/api/app-reports")),
                    QByteArray::fromStdString(json::dump(body)), options, this,
                    [this](const HttpResponse& response) {
                        if (!response.hasAnswer()) {
                            toasts_.showToast(QStringLiteral("Error de conexión"), ChatToasts::kRed);
                            return;
                        }
                        // Success here is 200, not 201. Clearing the fields and emitting changed()
                        // lets the view show empty fields.
                        if (response.status == 200) {
                            toasts_.showToast(QStringLiteral("Reporte enviado correctamente"), ChatToasts::kGreen);
                            appReport_.title.clear();
                            appReport_.description.clear();
                            appReport_.imageUrl.clear();
                            emit changed();
                            return;
                        }
                        // Every other status is logged with its code and shown as one generic
                        // error toast.
                        klog(QStringLiteral("[APP REPORT] Status code: ") + QString::number(response.status));
                        toasts_.showToast(QStringLiteral("Error al enviar el reporte"), ChatToasts::kRed);
                    });
}

}  // namespace kaleidra
