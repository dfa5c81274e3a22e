/*
 * Carries out HTTP exchanges on a QNetworkAccessManager. start() checks the address and headers,
 * builds the request and hands the reply to a new HttpCall, or makes that call fail on a later
 * event-loop turn. An HttpCall moves from Connecting to AwaitingHead to ReadingBody as the reply's
 * signals arrive, arming a scheduler timer for each limit set in the options. finish() and abort()
 * both mark the call Finished, cancel its timers, detach the reply and queue the call's deletion;
 * only finish() may run the callback.
 */
#include "HttpClient.h"

#include "core/common/Logger.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace kaleidra {

namespace {

// Every code not listed becomes Other; UnknownNetworkError counts as Connection but gets cause
// Unknown from connectionCause().
HttpError classify(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpError::Connection;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpError::Timeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Tls;
    default:
        return HttpError::Other;
    }
}

HttpConnectionCause connectionCause(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return HttpConnectionCause::Refused;
    case QNetworkReply::RemoteHostClosedError:
        return HttpConnectionCause::Closed;
    case QNetworkReply::HostNotFoundError:
        return HttpConnectionCause::HostNotFound;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HttpConnectionCause::NetworkDown;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpConnectionCause::Proxy;
    default:
        return HttpConnectionCause::Unknown;
    }
}

// Relies on QNetworkReply::NetworkError numbering: codes below ContentAccessDenied are the network
// and proxy layer. A 404 (ContentNotFoundError) is therefore not a transport error.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// A CR or LF would end a header line early, so checkRequest() refuses names and values that hold
// any of these bytes.
bool hasLineBreakOrNul(const QByteArray& bytes) {
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

// For example, 1500 gives "1500 ms" in timeout texts.
QString millis(Scheduler::Duration d) { return QString::number(d.count()) + QStringLiteral(" ms"); }

}  // namespace

// Linear, case-insensitive search returning the first match; an absent header gives an empty
// QByteArray, the same as an empty value.
QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// ---- HttpCall ----

HttpCall::HttpCall(Scheduler* scheduler, HttpOptions options, QObject* context, Callback done, QObject* parent)
    : QObject(parent),
      scheduler_(scheduler),
      options_(std::move(options)),
      context_(context),
      bound_(context != nullptr),
      done_(std::move(done)) {
    // Destroying the context aborts the exchange, so its timers and reply stop at once instead of
    // running until finish() finds the context gone.
    if (context) {
        connect(context, &QObject::destroyed, this, [this] { abort(); });
    }
}

// Covers deletion by the owning HttpClient mid-exchange; after finish() or abort() both steps find
// nothing left to do.
HttpCall::~HttpCall() {
    stopTimers();
    dropReply();
}

void HttpCall::abort() {
    // Repeated aborts, and aborts after finish(), do nothing.
    if (phase_ == Phase::Finished) return;
    phase_ = Phase::Finished;
    stopTimers();
    dropReply();
    // Releases whatever the callback captured now rather than at deletion; finish() cannot deliver
    // anyway once the phase is Finished.
    done_ = nullptr;
    deleteLater();
}

void HttpCall::attach(QNetworkReply* reply, const QUrl& url) {
    reply_ = reply;
    url_ = url;
    // The reply becomes a child of the call, so deleting the call also deletes a reply not yet
    // dropped.
    reply->setParent(this);
    // Streamed bodies: the network side waits while 1 MiB is unread, so a fast server
    // cannot pile a large download up in memory.
    if (options_.onBodyBytes) reply->setReadBufferSize(1 << 20);
    connect(reply, &QNetworkReply::requestSent, this, &HttpCall::onRequestSent);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpCall::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &HttpCall::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpCall::onFinished);

    // Connect and total limits are both armed before anything is sent; the connect timer is
    // cancelled once requestSent or the first head arrives. All timers are bound to this call.
    if (options_.connectTimeout) {
        const auto limit = *options_.connectTimeout;
        connectTimer_ = scheduler_->singleShot(limit, this, [this, limit] {
            // Clearing the id before onTimeout() keeps stopTimers() from cancelling a timer that
            // has already fired.
            connectTimer_ = Scheduler::kNoTimer;
            onTimeout(QStringLiteral("No connection within ") + millis(limit));
        });
    }
    if (options_.totalTimeout) {
        const auto limit = *options_.totalTimeout;
        totalTimer_ = scheduler_->singleShot(limit, this, [this, limit] {
            totalTimer_ = Scheduler::kNoTimer;
            onTimeout(QStringLiteral("No complete answer within ") + millis(limit));
        });
    }
}

// Queued, so the failure reaches finish() on a later event-loop turn, after start() has returned
// the call.
void HttpCall::failLater(HttpError error, const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, error, text] {
            HttpResponse response;
            response.error = error;
            response.errorText = text;
            finish(std::move(response));
        },
        Qt::QueuedConnection);
}

// Acts only in the Connecting phase; any later requestSent is ignored, so the head limit runs from
// the first send.
void HttpCall::onRequestSent() {
    if (phase_ != Phase::Connecting) return;
    phase_ = Phase::AwaitingHead;
    scheduler_->cancel(connectTimer_);
    connectTimer_ = Scheduler::kNoTimer;
    if (options_.headTimeout) {
        const auto limit = *options_.headTimeout;
        headTimer_ = scheduler_->singleShot(limit, this, [this, limit] {
            headTimer_ = Scheduler::kNoTimer;
            onTimeout(QStringLiteral("No answer within ") + millis(limit));
        });
    }
}

void HttpCall::onMetaData() {
    if (phase_ == Phase::Finished || !reply_) return;
    const QVariant statusAttr = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) return;
    const int status = statusAttr.toInt();
    // A 3xx head ends the connect and head limits but is neither recorded nor reported, so status_
    // and onHead see the answer that follows.
    const bool redirect = status >= 300 && status < 400;
    phase_ = Phase::ReadingBody;
    scheduler_->cancel(connectTimer_);
    scheduler_->cancel(headTimer_);
    connectTimer_ = headTimer_ = Scheduler::kNoTimer;
    // With readBody off, the first non-3xx head ends the exchange; headers are copied now because
    // finish() drops the reply.
    if (!options_.readBody && !redirect) {
        HttpResponse response;
        response.status = status;
        for (const auto& pair : reply_->rawHeaderPairs()) response.headers.append({pair.first, pair.second});
        finish(std::move(response));
        return;
    }
    // A non-zero status_ means the final head was already handled, so a repeated metaDataChanged
    // neither restarts streaming nor calls onHead again.
    if (redirect || status_ != 0) return;
    status_ = status;
    // Only 2xx streams: a 404 with onBodyBytes set still collects its body into the response,
    // under maxBodyBytes.
    streaming_ = options_.onBodyBytes && status >= 200 && status < 300;
    restartIdleTimer();
    if (options_.onHead) {
        QList<HttpOptions::Header> headers;
        for (const auto& pair : reply_->rawHeaderPairs()) headers.append({pair.first, pair.second});
        // onHead may abort or delete this call; the QPointer tells whether it still exists.
        QPointer<HttpCall> alive(this);
        options_.onHead(status, headers);
        if (!alive) return;
    }
}

void HttpCall::onReadyRead() {
    if (phase_ == Phase::Finished || !reply_) return;
    // Bytes are read out even when readBody is off, so they do not stay in the reply's buffer.
    const QByteArray chunk = reply_->readAll();
    if (!options_.readBody) return;
    // Only non-empty chunks count as activity for the idle limit.
    if (!chunk.isEmpty()) restartIdleTimer();
    if (streaming_) {
        if (chunk.isEmpty()) return;
        QPointer<HttpCall> alive(this);
        const bool accepted = options_.onBodyBytes(chunk);
        // If the consumer aborted or finished the call during onBodyBytes, its verdict is ignored.
        if (!alive || phase_ == Phase::Finished) return;
        if (!accepted) {
            HttpResponse response;
            response.error = HttpError::Other;
            response.errorText = QStringLiteral("The body was not accepted");
            finish(std::move(response));
        }
        return;
    }
    // The limit is checked before appending, so body_ never exceeds maxBodyBytes. With the default
    // 16,777,216, holding 16,000,000 bytes and receiving 1,000,000 more ends with TooLarge.
    if (body_.size() + chunk.size() > options_.maxBodyBytes) {
        HttpResponse response;
        response.error = HttpError::TooLarge;
        response.errorText = QStringLiteral("Answer larger than %1 bytes").arg(options_.maxBodyBytes);
        finish(std::move(response));
        return;
    }
    body_.append(chunk);
}

// Cancels and re-arms, so the idle limit counts from the last non-empty chunk. Before the head it
// does nothing, leaving that wait to the connect and head limits.
void HttpCall::restartIdleTimer() {
    if (!options_.idleTimeout || phase_ != Phase::ReadingBody) return;
    if (idleTimer_ != Scheduler::kNoTimer) scheduler_->cancel(idleTimer_);
    const auto limit = *options_.idleTimeout;
    idleTimer_ = scheduler_->singleShot(limit, this, [this, limit] {
        idleTimer_ = Scheduler::kNoTimer;
        onTimeout(QStringLiteral("No data for ") + millis(limit));
    });
}

void HttpCall::onFinished() {
    if (phase_ == Phase::Finished || !reply_) return;
    // Drains bytes that came with the finished signal; that read may itself end the call through
    // the size limit or a refused chunk.
    onReadyRead();
    if (phase_ == Phase::Finished) return;

    HttpResponse response;
    const QVariant statusAttr = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    // A positive status without a transport error counts as an answer even when Qt reports an HTTP
    // error such as 404. Status 0 or a network failure gives an error response.
    if (statusAttr.isValid() && statusAttr.toInt() > 0 && !isTransportError(error)) {
        response.status = statusAttr.toInt();
        // A streamed 2xx answer arrives with an empty body, since its chunks never reached body_.
        response.body = std::move(body_);
        for (const auto& pair : reply_->rawHeaderPairs()) response.headers.append({pair.first, pair.second});
    } else {
        // NoError without a status still reports Other, never None, so hasAnswer() stays false.
        response.error = error == QNetworkReply::NoError ? HttpError::Other : classify(error);
        response.connectionCause = connectionCause(error);
        // Qt's message may quote the URL, so it passes through scrub() before leaving the call.
        response.errorText = scrub(reply_->errorString());
        if (response.errorText.isEmpty()) response.errorText = QStringLiteral("No answer");
    }
    finish(std::move(response));
}

void HttpCall::onTimeout(const QString& what) {
    if (phase_ == Phase::Finished) return;
    HttpResponse response;
    response.error = HttpError::Timeout;
    response.errorText = what;
    finish(std::move(response));
}

void HttpCall::finish(HttpResponse response) {
    if (phase_ == Phase::Finished) return;
    // The phase is set first, so reply signals, timers and abort() arriving during the steps below
    // see a finished call.
    phase_ = Phase::Finished;
    stopTimers();
    dropReply();
    // The callback moves into a local, so it stays valid even if running it deletes the client and
    // with it this call's owner.
    Callback done = std::move(done_);
    done_ = nullptr;
    // An unbound call (null context) always delivers; a bound one delivers only while its context
    // still exists.
    const bool deliver = done && (!bound_ || !context_.isNull());
    // Only queues the deletion: the call stays alive until control returns to the event loop.
    deleteLater();
    // Nothing after the callback touches this object: the callback may delete the client.
    if (deliver) done(response);
}

void HttpCall::stopTimers() {
    if (!scheduler_) return;
    // Each id is reset to kNoTimer, so a second pass, as from the destructor after finish(),
    // cancels nothing.
    for (auto* id : {&connectTimer_, &headTimer_, &totalTimer_, &idleTimer_}) {
        if (*id != Scheduler::kNoTimer) scheduler_->cancel(*id);
        *id = Scheduler::kNoTimer;
    }
}

void HttpCall::dropReply() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // Disconnecting first keeps every later signal of the reply away from this call.
    reply->disconnect(this);
    // Not inline: this may run inside one of the reply's own signals.
    if (reply->isRunning()) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    reply->deleteLater();
}

// Leaves the text as it is when the URL has neither query nor fragment. Otherwise the encoded,
// default and display renderings of the URL are passed through withoutQuery(), and the encoded and
// decoded query strings are then removed wherever they remain.
QString HttpCall::scrub(QString text) const {
    if (!url_.hasQuery() && !url_.hasFragment()) return text;
    const QString forms[] = {url_.toString(QUrl::FullyEncoded), url_.toString(), url_.toDisplayString()};
    for (const QString& form : forms) {
        text.replace(form, withoutQuery(form));
    }
    // Whatever is left of the query itself goes too.
    for (const QString& part : {url_.query(QUrl::FullyEncoded), url_.query(QUrl::FullyDecoded)}) {
        // A fragment-only URL has an empty query, which is skipped.
        if (!part.isEmpty()) text.replace(part, QString());
    }
    return text;
}

// ---- HttpClient ----

HttpClient::HttpClient(QNetworkAccessManager* network, Scheduler* scheduler, QObject* parent)
    : QObject(parent), network_(network), scheduler_(scheduler) {}

HttpCall* HttpClient::get(const QUrl& url, const HttpOptions& options, QObject* context, Callback done) {
    return start(QByteArrayLiteral("GET"), url, nullptr, options, context, std::move(done));
}

HttpCall* HttpClient::post(const QUrl& url, const QByteArray& body, const HttpOptions& options, QObject* context,
                           Callback done) {
    return start(QByteArrayLiteral("POST"), url, &body, options, context, std::move(done));
}

HttpCall* HttpClient::postJson(const QUrl& url, const QByteArray& json, const HttpOptions& options,
                               QObject* context, Callback done) {
    HttpOptions withType = options;
    // Names compare case-insensitively, so a caller's "content-type" in any casing is kept and no
    // second one is added.
    const bool named = std::any_of(withType.headers.begin(), withType.headers.end(), [](const auto& h) {
        return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    if (!named) withType.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return start(QByteArrayLiteral("POST"), url, &json, std::move(withType), context, std::move(done));
}

// Passes only valid URLs with a host and an http or https scheme in any letter case; the rejection
// text goes through withoutQuery().
std::optional<QString> HttpClient::checkRequest(const QUrl& url, const HttpOptions& options) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        return QStringLiteral("Invalid address: ") + withoutQuery(url.toString());
    }
    for (const auto& [name, value] : options.headers) {
        if (name.isEmpty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value)) {
            // The name is cut to 64 bytes and simplified, which turns line breaks into spaces and
            // keeps the message on one line.
            return QStringLiteral("Invalid header value for ") + QString::fromLatin1(name.left(64)).simplified();
        }
    }
    return std::nullopt;
}

HttpCall* HttpClient::start(const QByteArray& verb, const QUrl& url, const QByteArray* body, HttpOptions options,
                            QObject* context, Callback done) {
    // A call is created even for a refused request, so every caller gets a call object and,
    // through it, a callback.
    auto* call = new HttpCall(scheduler_, options, context, std::move(done), this);
    if (auto problem = checkRequest(url, options)) {
        // No reply is made and attach() never runs, so no timer is armed; the call ends with
        // InvalidRequest on a later turn.
        call->failLater(HttpError::InvalidRequest, *problem);
        return call;
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : options.headers) request.setRawHeader(name, value);
    // Peer verification is set on every https request, whatever the manager's default
    // configuration says.
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }

    // Any body, even an empty one, is sent through sendCustomRequest with the verb; only a null
    // body uses get().
    QNetworkReply* reply = body ? network_->sendCustomRequest(request, verb, *body) : network_->get(request);
    call->attach(reply, url);
    return call;
}

}  // namespace kaleidra
