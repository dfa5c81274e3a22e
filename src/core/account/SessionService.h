#pragma once

#include "SessionUser.h"

#include "core/common/EventSource.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kaleidra {

class DataProtector;
class HttpClient;
class PreferencesStore;

// Owns the sign-in token: stores it protected for the current user under
// "better_auth_token", reads it back, deletes it, and checks it with the backend.
// Completions run later, never inside the call, and not at all once `context` is gone.
class SessionService : public QObject {
    Q_OBJECT
public:
    static inline const QString kTokenKey = QStringLiteral("better_auth_token");

    SessionService(PreferencesStore* preferences, DataProtector* protector, HttpClient* http, QString baseUrl,
                   QObject* parent = nullptr);

    // `saved` is false when the token could not be protected; it is then not stored at all.
    void saveToken(const QString& token, QObject* context, std::function<void(bool saved)> done = {});
    void getToken(QObject* context, std::function<void(std::optional<QString> token)> done);
    void clearToken(QObject* context = nullptr, std::function<void()> done = {});
    void checkSession(QObject* context, std::function<void(std::optional<SessionUser> user)> done);

    QString baseUrl() const { return baseUrl_; }

    // Set to each token that arrives from the browser; the login page listens to it.
    ValueNotifier<std::optional<QString>>& tokenReceivedNotifier() { return tokenReceived_; }

private:
    void rewriteProtected(const QString& legacy);

    PreferencesStore* preferences_;
    DataProtector* protector_;
    HttpClient* http_;
    QString baseUrl_;
    quint64 writeGeneration_ = 0;
    ValueNotifier<std::optional<QString>> tokenReceived_{std::nullopt};
};

// `text` with every occurrence of `secret` blanked out: for logging what a server said.
QString withoutSecret(QString text, const QString& secret);

}  // namespace kaleidra
