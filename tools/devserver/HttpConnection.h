#pragma once

#include "HttpRequestParser.h"
#include "HttpResponse.h"

#include "core/common/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QFile;
class QTcpSocket;

namespace kaleidra::devserver {

// One HTTP/1.1 connection: reads requests one at a time (keep-alive and pipelining
// work, nothing is read ahead while an answer is pending), answers them through the
// handler, streams file bodies as the peer takes them, and closes connections that
// stay silent or send too much.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using DelayFor = std::function<Scheduler::Duration(const HttpRequest&)>;

    struct Options {
        HttpRequestParser::Limits limits;
        Scheduler::Duration idleTimeout{30000};
    };

    HttpConnection(QTcpSocket* socket, const Options& options, Handler handler, DelayFor delayFor,
                   Scheduler& scheduler, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Starts serving; bytes that arrived before are handled too.
    void start();

signals:
    void finished();

private:
    void onReadyRead();
    void processNext();
    void respond(HttpResponse response, bool keepAlive, bool headOnly);
    void pumpBody();
    void finishResponse();
    void armIdle();
    void onIdle();
    void closeGracefully();
    void closeNow();

    QPointer<QTcpSocket> socket_;
    Options options_;
    Handler handler_;
    DelayFor delayFor_;
    Scheduler& scheduler_;
    HttpRequestParser parser_;
    bool busy_ = false;       // an answer is pending (delayed) or being written
    bool streaming_ = false;  // the answer's body is being written
    bool inProcess_ = false;
    bool closeAfter_ = false;
    bool done_ = false;       // no further request is read
    bool finished_ = false;
    std::unique_ptr<QFile> file_;
    qint64 generatedLeft_ = 0;
    Scheduler::TimerId idleTimer_ = Scheduler::kNoTimer;
    Scheduler::TimerId delayTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra::devserver
