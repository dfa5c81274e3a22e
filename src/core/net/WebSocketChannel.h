#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebSocket;

namespace kaleidra {

// One client WebSocket with the life of a stream: frames in, then at most one
// error report, then exactly one closed(). QWebSocket drops text written while
// the opening handshake runs, so frames written then are held here and sent in
// order once the socket is open.
class WebSocketChannel final : public QObject {
    Q_OBJECT
public:
    // Starts opening at once. Returns nullptr, with `error` set, when the address
    // cannot carry a WebSocket at all (not ws:// or wss://, or no host).
    static WebSocketChannel* open(const QUrl& url, QString* error, QObject* parent = nullptr);
    ~WebSocketChannel() override;

    // Sends, or holds the frame while opening. False, with `error` set, once the
    // channel has failed or closed.
    bool sendText(const QString& frame, QString* error = nullptr);
    // Closes the socket; no signal is emitted afterwards.
    void close();

    bool isOpen() const { return state_ == State::Open; }
    int heldFrameCount() const { return static_cast<int>(held_.size()); }

signals:
    void textReceived(const QString& frame);
    void binaryReceived(const QByteArray& frame);
    void errorOccurred(const QString& text);
    void closed();

private:
    enum class State { Opening, Open, Finished };
    explicit WebSocketChannel(QObject* parent);
    void onConnected();
    void onError();
    void scheduleFinish();
    void finish();

    QWebSocket* socket_ = nullptr;
    State state_ = State::Opening;
    QStringList held_;
    bool errorReported_ = false;
    bool finishScheduled_ = false;
};

}  // namespace kaleidra
