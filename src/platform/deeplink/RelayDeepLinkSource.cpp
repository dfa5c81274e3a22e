#include "RelayDeepLinkSource.h"

#include "core/common/ContextCallback.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

namespace kaleidra {

namespace {

constexpr int kMaxPendingConnections = 4;

bool isDeepLink(const QString& text) { return text.startsWith(QLatin1String("tessarine://"), Qt::CaseInsensitive); }

}  // namespace

QString RelayDeepLinkSource::defaultRelayName() {
    // A copy run on another single-instance port (development, tests) is another
    // program as far as links go.
    QString name = QStringLiteral("kaleidra-links");
    if (qEnvironmentVariableIsSet("KALEIDRA_SINGLE_INSTANCE_PORT")) {
        name += QLatin1Char('-') + qEnvironmentVariable("KALEIDRA_SINGLE_INSTANCE_PORT");
    }
#ifdef Q_OS_WIN
    // Pipe names are machine-wide: the user's name keeps two users' copies apart.
    return name + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
    // A directory only this user can write to, so no one else can put a socket there
    // first. Without a runtime directory, the user's configuration directory.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Kaleidra");
        QDir().mkpath(dir);
    }
    return QDir(dir).filePath(name);
#endif
}

RelayDeepLinkSource::RelayDeepLinkSource(QObject* parent, const QString& relayName)
    : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaxPendingConnections);
    // Only the copy that holds the single-instance marker gets here, so a socket left
    // at this name belongs to a copy that has ended.
    QLocalServer::removeServer(relayName);
    if (!server_->listen(relayName)) {
        qWarning("[DeepLink] Links from other copies cannot be received: %s", qPrintable(server_->errorString()));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &RelayDeepLinkSource::accept);
}

bool RelayDeepLinkSource::listening() const { return server_->isListening(); }

void RelayDeepLinkSource::initialLink(QObject* context, InitialLink done) {
    bindToContext(context, std::move(done)).later(std::nullopt, QString());
}

// One link per connection, ending with a line break or the connection; anything
// longer than a link can be, or not a link, is dropped.
void RelayDeepLinkSource::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(kMaxLinkBytes + 1);
        auto finish = [this, socket] {
            QByteArray data = socket->readAll();
            socket->disconnect(this);
            socket->deleteLater();
            const qsizetype end = data.indexOf('\n');
            if (end >= 0) data.truncate(end);
            const QString link = QString::fromUtf8(data).trimmed();
            if (data.size() <= kMaxLinkBytes && isDeepLink(link)) links_.publish(link);
        };
        connect(socket, &QLocalSocket::readyRead, this, [socket, finish] {
            if (socket->bytesAvailable() > kMaxLinkBytes || socket->peek(kMaxLinkBytes + 1).contains('\n')) finish();
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
    }
}

bool forwardDeepLink(const QStringList& args, const QString& relayName, int timeoutMs) {
    const auto link = std::find_if(args.begin(), args.end(), isDeepLink);
    if (link == args.end() || link->toUtf8().size() > RelayDeepLinkSource::kMaxLinkBytes) return false;
    QLocalSocket socket;
    socket.connectToServer(relayName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(link->toUtf8() + '\n');
    const bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}

}  // namespace kaleidra
