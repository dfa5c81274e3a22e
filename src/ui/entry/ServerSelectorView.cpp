/*
 * The server selector panel: a header with the avatar, greeting and logout, a title, a search
 * field with a reload button, a stacked body and the footer. It keeps no search logic of its own;
 * every user action goes out as a signal, and the flow passes both the full and the filtered
 * server lists back through showServers. showServers picks the body's page, rebuilds the tiles
 * only when the filtered list has changed, and fixes the body's height to its content, with the
 * list capped at kListMaxHeight and scrolling past it.
 */
#include "ServerSelectorView.h"

#include "LoginWidgets.h"
#include "ServerTile.h"
#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"
#include "ui/style/Spinner.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Highest the list grows in pixels; beyond it the scroll area scrolls.
constexpr int kListMaxHeight = 300;

QLabel* iconLabel(Icon icon, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is drawn at the parent's device pixel ratio so it stays sharp on high-density
    // screens.
    label->setPixmap(Icons::pixmap(icon, size, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}  // namespace

ServerSelectorView::ServerSelectorView(ImageLoader* images, QWidget* parent) : QWidget(parent), images_(images) {
    setObjectName(QStringLiteral("serverSelectorView"));
    auto* centre = new QVBoxLayout(this);
    centre->setAlignment(Qt::AlignCenter);
    auto* panel = login::makePanel(500, this);
    centre->addWidget(panel, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(12);

    auto* who = new QHBoxLayout();
    who->setSpacing(12);
    avatar_ = login::makeAvatar(images, 60, panel);
    avatar_->setSpinnerWhileLoading(true);
    who->addWidget(avatar_);
    greeting_ = makeThemedLabel(QString(), 13, QFont::DemiBold, QPalette::WindowText, panel);
    greeting_->setObjectName(QStringLiteral("greeting"));
    who->addWidget(greeting_, 1);
    auto* logout = Button::iconButton(Icon::Logout, QStringLiteral("Cerrar sesión"), panel);
    connect(logout, &QPushButton::clicked, this, &ServerSelectorView::logoutClicked);
    who->addWidget(logout);
    column->addLayout(who);

    column->addWidget(makeThemedLabel(QStringLiteral("Selecciona un servidor"), 15, QFont::Bold, QPalette::WindowText,
                                      panel));

    auto* searchRow = new QHBoxLayout();
    search_ = new QLineEdit(panel);
    search_->setObjectName(QStringLiteral("serverSearch"));
    search_->setAccessibleName(QStringLiteral("Buscar servidor"));
    search_->setPlaceholderText(QStringLiteral("Buscar servidor..."));
    search_->setFont(Fonts::ui(10.5));
    search_->setMinimumHeight(40);
    // A drawn search icon, not a line-edit action: an action would be a button of its own.
    auto* searchIcon = new QLabel(search_);
    searchIcon->setPixmap(Icons::pixmap(Icon::Search, 18, QColor(255, 255, 255, 160), devicePixelRatioF()));
    // Clicks pass through the icon to the line edit below it.
    searchIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    searchIcon->setGeometry(10, 11, 18, 18);
    // Shifts the typed text right so it begins beside the icon, not under it.
    search_->setTextMargins(26, 0, 0, 0);
    connect(search_, &QLineEdit::textChanged, this, &ServerSelectorView::searchChanged);
    searchRow->addWidget(search_, 1);
    auto* reload = Button::iconButton(Icon::Refresh, QStringLiteral("Recargar lista"), panel);
    connect(reload, &QPushButton::clicked, this, &ServerSelectorView::reloadClicked);
    searchRow->addWidget(reload);
    column->addLayout(searchRow);

    // Pages go in the order of Content (Loading, NoMatch, Empty, List), since showServers selects
    // by the enum's integer value.
    body_ = new QStackedWidget(panel);
    // Loading
    auto* loading = new QWidget(body_);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new Spinner(loading, 36);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    body_->addWidget(loading);
    // No match
    auto* noMatch = new QWidget(body_);
    auto* noMatchLayout = new QVBoxLayout(noMatch);
    noMatchLayout->addWidget(iconLabel(Icon::SearchOff, 40, QColor(255, 255, 255, 140), noMatch));
    noMatch_ = makeThemedLabel(QString(), 10.5, QFont::Normal, QPalette::PlaceholderText, noMatch, Qt::AlignCenter);
    noMatch_->setObjectName(QStringLiteral("noMatchText"));
    noMatchLayout->addWidget(noMatch_);
    body_->addWidget(noMatch);
    // Empty
    auto* empty = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addWidget(iconLabel(Icon::WarningAmber, 44, QColor(0xFF, 0xC1, 0x07), empty));
    emptyLayout->addWidget(makeThemedLabel(QStringLiteral("No hay servidores disponibles"), 12, QFont::Bold,
                                           QPalette::WindowText, empty, Qt::AlignCenter));
    emptyLayout->addWidget(makeThemedLabel(QStringLiteral("Contacta con el administrador para obtener acceso."), 10,
                                           QFont::Normal, QPalette::PlaceholderText, empty, Qt::AlignCenter));
    auto* retry = Button::filled(QStringLiteral("Reintentar"), Icon::Refresh, empty);
    connect(retry, &QPushButton::clicked, this, &ServerSelectorView::reloadClicked);
    emptyLayout->addWidget(retry, 0, Qt::AlignHCenter);
    body_->addWidget(empty);
    // List
    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeScrollAreaTransparent(scroll_);
    // Made without a parent; setWidget gives it to the scroll area.
    listHost_ = new QWidget();
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 6, 0);
    list_->setSpacing(8);
    // The trailing stretch keeps the tiles at the top; fillList inserts before it and never
    // removes it.
    list_->addStretch(1);
    scroll_->setWidget(listHost_);
    body_->addWidget(scroll_);
    column->addWidget(body_);

    const login::Footer footer = login::makeFooter(panel);
    connect(footer.help, &QPushButton::clicked, this, &ServerSelectorView::helpClicked);
    connect(footer.legal, &QPushButton::clicked, this, &ServerSelectorView::legalClicked);
    version_ = footer.version;
    column->addWidget(footer.widget);
}

void ServerSelectorView::setSessionUser(const std::optional<SessionUser>& user) {
    // With no user the greeting reads "Hey, Usuario".
    QString name = QStringLiteral("Usuario");
    if (user) name = user->displayName();
    greeting_->setText(QStringLiteral("Hey, ") + name);
    // The avatar is hidden when the user or the image is missing, and also when the image string
    // is empty.
    const bool hasImage = user && user->image && !user->image->isEmpty();
    avatar_->setVisible(hasImage);
    if (hasImage) avatar_->setUrl(QUrl(*user->image));
}

void ServerSelectorView::showServers(bool loading, const QList<Server>& all, const QList<Server>& shown,
                                     const QString& search) {
    // Cases are checked in order: with three servers, shown empty and search "xyz" the body is
    // NoMatch; with shown empty, empty search and servers present, it is List with no tiles.
    if (loading) {
        content_ = Content::Loading;
    } else if (shown.isEmpty() && !search.isEmpty()) {
        content_ = Content::NoMatch;
        noMatch_->setText(QStringLiteral("No se encontraron resultados para \"") + search + QLatin1Char('"'));
    } else if (all.isEmpty()) {
        content_ = Content::Empty;
    } else {
        content_ = Content::List;
    }
    // Tiles are rebuilt only when the shown list differs from the one on screen, so repeated
    // redraws with the same data keep them; clearing listed_ on other pages forces a rebuild on
    // return.
    if (content_ == Content::List && shown != listed_) fillList(shown);
    if (content_ != Content::List) listed_.clear();
    body_->setCurrentIndex(static_cast<int>(content_));
    // The list's width is the panel's inner width until the view has been laid out.
    const int listWidth = body_->width() > 100 ? body_->width() : 452;
    // Example: tiles needing 420 px give a 300 px list; any page shorter than 60 px is raised to
    // 60.
    const int height = content_ == Content::List
                           ? qMin(kListMaxHeight, list_->totalHeightForWidth(listWidth - 8))
                           : body_->currentWidget()->sizeHint().height();
    body_->setFixedHeight(qMax(height, 60));
}

void ServerSelectorView::fillList(const QList<Server>& servers) {
    // Takes items from the front until only the trailing stretch remains, deleting both each tile
    // and its layout item.
    while (list_->count() > 1) {
        QLayoutItem* item = list_->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < servers.size(); ++i) {
        auto* tile = new ServerTile(servers[i], images_, listHost_);
        // A copy of the server is captured, so the click does not depend on the list passed in.
        const Server server = servers[i];
        connect(tile, &QAbstractButton::clicked, this, [this, server] { emit serverSelected(server); });
        list_->insertWidget(i, tile);
    }
    // Remembered for the comparison in showServers.
    listed_ = servers;
}

void ServerSelectorView::setVersionLine(const QString& line) {
    version_->setText(line);
    // Hidden when empty so no blank line takes space.
    version_->setVisible(!line.isEmpty());
}

}  // namespace kaleidra
