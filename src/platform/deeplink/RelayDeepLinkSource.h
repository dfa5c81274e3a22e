#pragma once

#include "platform/DeepLinkSource.h"

#include <QStringList>

class QLocalServer;

namespace kaleidra {

// Deep links for a program that runs once per user. The desktop starts the program
// with the link as an argument: the start link is read from the arguments at
// start-up, so there is no start link here. While the program runs, a copy started
// with a link hands it over through a local socket that only this user can open
// (see forwardDeepLink) and exits; the running program publishes it on links().
class RelayDeepLinkSource final : public QObject, public DeepLinkSource {
    Q_OBJECT
public:
    // Listens at `relayName` (by default the user's own name, see defaultRelayName).
    explicit RelayDeepLinkSource(QObject* parent = nullptr, const QString& relayName = defaultRelayName());

    void initialLink(QObject* context, InitialLink done) override;
    EventSource<QString>& links() override { return links_; }
    EventSource<QString>& errors() override { return errors_; }

    bool listening() const;

    // In the user's runtime directory, else in ~/.config/Kaleidra (a pipe named after
    // the user on Windows).
    static QString defaultRelayName();
    static constexpr qsizetype kMaxLinkBytes = 8 * 1024;

private:
    void accept();

    QLocalServer* server_;
    EventSource<QString> links_;
    EventSource<QString> errors_;
};

// Hands the first "tessarine://" argument to a running copy. True when one took it:
// this copy has nothing more to do. Blocks for at most `timeoutMs` (start-up only).
bool forwardDeepLink(const QStringList& args, const QString& relayName = RelayDeepLinkSource::defaultRelayName(),
                     int timeoutMs = 1000);

}  // namespace kaleidra
