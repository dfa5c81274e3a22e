#pragma once

#include "core/account/SessionUser.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace kaleidra {

class ImageLoader;
class NetworkImage;

// The login page's sign-in view: without a session, the banner and a panel that
// starts the browser sign-in; with one, the user's name, the team drop-down and
// "Entrar".
class SignInView : public QWidget {
    Q_OBJECT
public:
    SignInView(ImageLoader* images, QWidget* parent = nullptr);

    void setBanner(const QUrl& banner);
    void setSessionUser(const std::optional<SessionUser>& user);
    void setChosenTeam(const std::optional<QString>& team);
    void setVersionLine(const QString& line);

signals:
    void signInClicked();
    void enterClicked();
    void otherAccountClicked();
    void helpClicked();
    void legalClicked();
    void teamChosen(const QString& team);

private:
    NetworkImage* banner_;
    QWidget* signedOut_;
    QWidget* signedIn_;
    NetworkImage* avatar_;
    QLabel* name_;
    QComboBox* team_;
    QLabel* version_;
};

}  // namespace kaleidra
