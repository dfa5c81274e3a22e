#pragma once

#include "core/common/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace kaleidra {

// How an exchange ended when no HTTP answer arrived.
enum class HttpError {
    None,            // an HTTP answer arrived (any status)
    Timeout,         // a time limit of the request ran out
    Connection,      // refused, reset, name not resolved, network down
    Tls,             // the TLS handshake failed (certificate not trusted included)
    TooLarge,        // the body went over the request's size limit
    InvalidRequest,  // the request could not be built (bad address, bad header value)
    Other,
};

// Which connection problem it was, for messages to people (HttpError::Connection).
enum class HttpConnectionCause {
    Unknown,
    Refused,       // nothing listens there
    Closed,        // the other side closed the connection before answering
    HostNotFound,  // the name did not resolve
    NetworkDown,   // no usable network
    Proxy,         // the proxy refused, closed or was not found
};

struct HttpResponse {
    int status = 0;  // 0 when no HTTP answer arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    HttpError error = HttpError::None;
    HttpConnectionCause connectionCause = HttpConnectionCause::Unknown;
    // Human-readable cause; never holds the request's query (tokens travel there).
    QString errorText;

    bool hasAnswer() const { return error == HttpError::None && status > 0; }
    bool isOk() const { return hasAnswer() && status == 200; }
    QString text() const { return QString::fromUtf8(body); }
    QByteArray header(const QByteArray& name) const;
};

struct HttpOptions {
    using Duration = Scheduler::Duration;
    using Header = QPair<QByteArray, QByteArray>;

    QList<Header> headers;
    // Until the request is on the wire (name lookup, TCP and TLS set-up included).
    std::optional<Duration> connectTimeout;
    // From the request being sent until the status line and headers have arrived.
    std::optional<Duration> headTimeout;
    // The whole exchange, body included.
    std::optional<Duration> totalTimeout;
    // false: the exchange ends as soon as the response head is in; the body is dropped.
    bool readBody = true;
    qint64 maxBodyBytes = 16 * 1024 * 1024;

    // Streamed downloads. While the body is read: the longest wait for more bytes.
    std::optional<Duration> idleTimeout;
    // The final answer's status and headers (after redirects), before any of its body.
    std::function<void(int status, const QList<Header>& headers)> onHead;
    // When set, the body of a 2xx answer goes here as it arrives instead of into the
    // response (no size limit then); returning false ends the exchange with
    // HttpError::Other. Other statuses keep their (bounded) body in the response.
    std::function<bool(const QByteArray& chunk)> onBodyBytes;
};

// One running exchange. Owned by the HttpClient and deleted after it ends; hold it
// in a QPointer. abort() ends it without calling back.
class HttpCall : public QObject {
    Q_OBJECT
public:
    enum class Phase { Connecting, AwaitingHead, ReadingBody, Finished };

    Phase phase() const { return phase_; }
    void abort();

private:
    friend class HttpClient;
    using Callback = std::function<void(const HttpResponse&)>;

    HttpCall(Scheduler* scheduler, HttpOptions options, QObject* context, Callback done, QObject* parent);
    ~HttpCall() override;

    void attach(QNetworkReply* reply, const QUrl& url);
    void failLater(HttpError error, const QString& text);
    void onRequestSent();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTimeout(const QString& what);
    void finish(HttpResponse response);
    void stopTimers();
    void restartIdleTimer();
    void dropReply();
    QString scrub(QString text) const;

    Scheduler* scheduler_;
    HttpOptions options_;
    QPointer<QObject> context_;
    bool bound_;
    Callback done_;
    QPointer<QNetworkReply> reply_;
    QUrl url_;
    QByteArray body_;
    Phase phase_ = Phase::Connecting;
    int status_ = 0;
    bool streaming_ = false;
    Scheduler::TimerId connectTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId headTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId totalTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId idleTimer_ = Scheduler::kNoTimer;
};

// The program's HTTP client on a QNetworkAccessManager. TLS peers are always verified.
// Callbacks are bound to a context object: once it is gone the exchange is aborted
// and nothing is called. Callbacks never run inside get()/postJson().
// The network access manager and the scheduler must outlive the client.
class HttpClient : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const HttpResponse&)>;

    HttpClient(QNetworkAccessManager* network, Scheduler* scheduler, QObject* parent = nullptr);

    HttpCall* get(const QUrl& url, const HttpOptions& options, QObject* context, Callback done);
    // Sends `body` as it is; the options name its type.
    HttpCall* post(const QUrl& url, const QByteArray& body, const HttpOptions& options, QObject* context,
                   Callback done);
    // Sends `json` with "Content-Type": "application/json" unless the options name one.
    HttpCall* postJson(const QUrl& url, const QByteArray& json, const HttpOptions& options, QObject* context,
                       Callback done);

    Scheduler* scheduler() const { return scheduler_; }

private:
    HttpCall* start(const QByteArray& verb, const QUrl& url, const QByteArray* body, HttpOptions options,
                    QObject* context, Callback done);
    static std::optional<QString> checkRequest(const QUrl& url, const HttpOptions& options);

    QNetworkAccessManager* network_;
    Scheduler* scheduler_;
};

}  // namespace kaleidra
