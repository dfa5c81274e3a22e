#pragma once

#include "core/common/ContextCallback.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kaleidra {

// The per-user key that protects the session token on Linux. It lives in the
// Secret Service (through QtKeychain); where none is reachable (a headless machine)
// it lives in a key file only the user can read, and one log line says so.
// The key is created on first use and kept in memory afterwards.
class TokenKeyStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeyBytes = 32;
    using Done = std::function<void(std::optional<QByteArray> key)>;

    // `fallbackDir` holds the key file when the Secret Service is out of reach.
    TokenKeyStore(QString service, QString fallbackDir, QObject* parent = nullptr);
    ~TokenKeyStore() override;

    // Completes later, never inside the call, and not at all once `context` is gone.
    void fetch(QObject* context, Done done);

    QString keyFilePath() const;
    // The data directory of the current user for this program.
    static QString defaultFallbackDir();

private:
    void readFromKeychain();
    void writeToKeychain(const QByteArray& key);
    void useKeyFile(const QString& why);
    std::optional<QByteArray> readKeyFile() const;
    bool writeKeyFile(const QByteArray& key) const;
    void complete(std::optional<QByteArray> key);

    using Waiter = ContextCallback<std::optional<QByteArray>>;

    QString service_;
    QString fallbackDir_;
    std::optional<QByteArray> key_;
    std::vector<Waiter> waiting_;
    bool busy_ = false;
};

}  // namespace kaleidra
