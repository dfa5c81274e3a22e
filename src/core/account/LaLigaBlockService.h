#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace kaleidra {

class HttpClient;

struct LaLigaBlockResult {
    bool blocked = false;      // the backend's health check failed
    bool likelyBlock = false;  // ... while a well-known outside site answered
    std::optional<QString> detail;

    bool operator==(const LaLigaBlockResult&) const = default;
};

// Tells a backend blocked by the network (as LaLiga's DNS blocks in Spain do) from
// no internet at all: a health check of the backend, then a reference probe.
class LaLigaBlockService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kHealthLimit{10};  // to connect, then again for the answer
    static constexpr std::chrono::seconds kProbeLimit{5};

    static inline const QString kDetailSocket = QStringLiteral("Connection refused or DNS resolution failed");
    static inline const QString kDetailTimeout = QStringLiteral("Connection timed out");
    static inline const QString kDetailTls = QStringLiteral("SSL handshake failed");

    LaLigaBlockService(HttpClient* http, QString baseUrl, QUrl probeUrl, QObject* parent = nullptr);

    // Completions run later, never inside the call, and not at all once `context` is gone.
    void checkApiHealth(QObject* context, std::function<void(bool healthy)> done);
    void isLikelyLaLigaBlock(QObject* context, std::function<void(bool likely)> done);
    void checkForLaLigaBlock(QObject* context, std::function<void(LaLigaBlockResult)> done);

    bool backendReachable() const { return backendReachable_; }
    std::optional<QString> failureDetail() const { return failureDetail_; }


private:
    HttpClient* http_;
    QString baseUrl_;
    QUrl probeUrl_;
    bool backendReachable_ = false;
    std::optional<QString> failureDetail_;
};

}  // namespace kaleidra
