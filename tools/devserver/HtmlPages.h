#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kaleidra::devserver {

// One account as the sign-in page lists it.
struct LoginChoice {
    QString accountId;
    QString username;
    qint64 robloxId = 0;
    QStringList notes;  // "Baneo global", "Fuera del juego", ...
};

// The devserver's browser pages, in Spanish. Every value that comes from outside
// is escaped before it is put into a page.
class HtmlPages {
public:
    static QString login(const std::vector<LoginChoice>& choices, const QString& callbackUrl);
    static QString loginRefused(const QString& reason);
    static QString redirecting(const QString& accountName);
    static QString terms();
    static QString privacy();
    static QString dashboard();
    static QString notFound();

private:
    static QString frame(const QString& title, const QString& body);
};

}  // namespace kaleidra::devserver
