/*
 * Declares the team selector view. It receives the session, server, team and version through
 * setters, reports every user action as a signal, and owns only its child widgets.
 */
#pragma once

#include "core/account/SessionUser.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace kaleidra {

class Chip;
class ImageLoader;
class NetworkImage;

// The login page's team selector: a welcome, the chosen server, the team
// drop-down and "Entrar".
class TeamSelectorView : public QWidget {
    Q_OBJECT
public:
    TeamSelectorView(ImageLoader* images, QWidget* parent = nullptr);

    // Only the image is read from user, so user may be nullopt. The welcome text is built from
    // userNameField alone.
    void setSessionUser(const std::optional<SessionUser>& user, const QString& userNameField);
    void setServerName(const QString& name);
    void setChosenTeam(const std::optional<QString>& team);
    void setVersionLine(const QString& line);

signals:
    void teamChosen(const QString& team);
    void enterClicked();
    void otherAccountClicked();
    void helpClicked();
    void legalClicked();

private:
    NetworkImage* avatar_;
    QLabel* welcome_;
    Chip* server_;
    QComboBox* team_;
    QLabel* version_;
};

}  // namespace kaleidra
