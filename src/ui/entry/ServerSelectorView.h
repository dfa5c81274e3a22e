#pragma once

#include "core/account/Server.h"
#include "core/account/SessionUser.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kaleidra {

class ImageLoader;
class NetworkImage;

// The login page's server selector: who is signed in, the search field and the
// list of servers (or a progress indicator, a no-match line or the empty state).
class ServerSelectorView : public QWidget {
    Q_OBJECT
public:
    enum class Content { Loading, NoMatch, Empty, List };

    ServerSelectorView(ImageLoader* images, QWidget* parent = nullptr);

    void setSessionUser(const std::optional<SessionUser>& user);
    // What the panel shows below the search field.
    void showServers(bool loading, const QList<Server>& all, const QList<Server>& shown, const QString& search);
    void setVersionLine(const QString& line);

    QLineEdit* searchField() const { return search_; }
    Content content() const { return content_; }
    QList<Server> listedServers() const { return listed_; }

signals:
    void searchChanged(const QString& query);
    void serverSelected(const Server& server);
    void reloadClicked();
    void logoutClicked();
    void helpClicked();
    void legalClicked();

private:
    void fillList(const QList<Server>& servers);

    ImageLoader* images_;
    NetworkImage* avatar_;
    QLabel* greeting_;
    QLineEdit* search_;
    QStackedWidget* body_;
    QLabel* noMatch_;
    QScrollArea* scroll_;
    QWidget* listHost_;
    QVBoxLayout* list_;
    QLabel* version_;
    Content content_ = Content::Loading;
    QList<Server> listed_;
};

}  // namespace kaleidra
