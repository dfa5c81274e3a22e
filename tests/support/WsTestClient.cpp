/*
 * Every text frame received is counted, kept in the inbox when it parses as a JSON object, and
 * followed by the activity signal, which socket state changes also emit. waitUntil spins a local
 * event loop that wakes on activity, and open, take, call and sync are all built on it. send
 * stamps each request with the next id, and call and sync then pull the reply carrying that
 * requestId out of the inbox, leaving other frames for later takes.
 */
#include "WsTestClient.h"

#include <QEventLoop>
#include <QTimer>

namespace kaleidra::testing {

WsTestClient::WsTestClient(QObject* parent) : QObject(parent) {
    // A frame that does not parse as an object still raises received() but never reaches the
    // inbox.
    connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        ++receivedCount_;
        if (auto frame = json::parseObject(json::toStd(text))) frames_.append(*frame);
        emit activity();
    });
    connect(&socket_, &QWebSocket::stateChanged, this, &WsTestClient::activity);
}

bool WsTestClient::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds guard) {
    // `done` may consume what it finds (take()), so it is asked again only until it holds.
    bool met = done();
    if (met) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // `done` is re-asked only when activity fires, and the `met` flag stops a consuming `done`
    // from running again once it has held.
    connect(this, &WsTestClient::activity, &loop, [&] {
        if (!met && done()) {
            met = true;
            loop.quit();
        }
    });
    timer.start(guard);
    loop.exec();
    // One last check after the guard timer catches a condition that became true without any
    // activity.
    return met || done();
}

bool WsTestClient::open(const QUrl& url, std::chrono::milliseconds guard) {
    socket_.open(url);
    // Stopping on UnconnectedState makes a refused or dropped connection return false early
    // instead of after the whole guard.
    waitUntil([this] { return isOpen() || socket_.state() == QAbstractSocket::UnconnectedState; }, guard);
    return isOpen();
}

void WsTestClient::close() { socket_.close(); }

QString WsTestClient::send(const QString& event, const Json& payload) {
    // Ids count up per client from 1: the first send gets "1", the next "2".
    const QString id = QString::number(nextId_++);
    json::OrderedJson frame;
    frame["event"] = json::toStd(event);
    frame["requestId"] = json::toStd(id);
    // An ordered object keeps the keys in the order event, requestId, payload; the payload is
    // carried over by dumping and re-parsing it.
    frame["payload"] = json::OrderedJson::parse(json::dump(payload), nullptr, false);
    socket_.sendTextMessage(QString::fromStdString(json::dump(frame)));
    return id;
}

std::optional<WsTestClient::Json> WsTestClient::call(const QString& event, const Json& payload,
                                                     std::chrono::milliseconds guard) {
    const QString id = send(event, payload);
    // Only the rpc:result with this call's requestId is taken, so other results stay in the inbox.
    return take(QStringLiteral("rpc:result"), [id](const Json& f) { return json::readString(f, {"requestId"}) == id; },
                guard);
}

std::optional<WsTestClient::Json> WsTestClient::auth(const QString& token, const QString& serverId, const QString& team) {
    return call(QStringLiteral("auth"),
                Json{{"token", json::toStd(token)}, {"serverId", json::toStd(serverId)}, {"team", json::toStd(team)}});
}

std::optional<WsTestClient::Json> WsTestClient::take(const QString& event, const Match& match,
                                                     std::chrono::milliseconds guard) {
    std::optional<Json> found;
    auto look = [&] {
        for (qsizetype i = 0; i < frames_.size(); ++i) {
            if (json::readString(frames_[i], {"event"}) == event && (!match || match(frames_[i]))) {
                // The earliest matching frame is removed, so a second take finds the next one
                // rather than the same frame.
                found = frames_.takeAt(i);
                return true;
            }
        }
        return false;
    };
    waitUntil(look, guard);
    return found;
}

bool WsTestClient::sync(std::chrono::milliseconds guard) {
    const QString id = send(QStringLiteral("ping"));
    return take(QStringLiteral("pong"), [id](const Json& f) { return json::readString(f, {"requestId"}) == id; }, guard)
        .has_value();
}

QList<WsTestClient::Json> WsTestClient::inbox(const QString& event) const {
    QList<Json> out;
    for (const Json& frame : frames_) {
        // Unlike take, this copies frames and leaves the inbox unchanged.
        if (json::readString(frame, {"event"}) == event) out.append(frame);
    }
    return out;
}

}  // namespace kaleidra::testing
