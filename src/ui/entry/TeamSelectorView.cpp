/*
 * Builds the team selector as one centred panel 420 wide. It holds the avatar, a welcome line, a
 * server chip, the team drop-down, "Entrar", "Usar otra cuenta" and the shared footer. Its layout
 * matches the signed-in part of SignInView, but without the banner. Controls only re-emit this
 * view's signals, and the setters fill widgets without raising any of them.
 */
#include "TeamSelectorView.h"

#include "LoginWidgets.h"
#include "ui/style/Chip.h"
#include "ui/style/InfoBox.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kaleidra {

TeamSelectorView::TeamSelectorView(ImageLoader* images, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("teamSelectorView"));
    auto* centre = new QVBoxLayout(this);
    // The centring alignment keeps the panel at its own size in the middle, instead of letting the
    // layout stretch it to the view's width.
    centre->setAlignment(Qt::AlignCenter);
    auto* panel = login::makePanel(420, this);
    centre->addWidget(panel, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 28, 32, 12);
    column->setSpacing(12);

    avatar_ = login::makeAvatar(images, 80, panel);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    welcome_ = makeThemedLabel(QString(), 15, QFont::Bold, QPalette::WindowText, panel, Qt::AlignCenter);
    welcome_->setObjectName(QStringLiteral("welcome"));
    column->addWidget(welcome_);
    server_ = new Chip(Icon::Server, QString(), panel);
    server_->setObjectName(QStringLiteral("serverChip"));
    column->addWidget(server_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(makeThemedLabel(QStringLiteral("Selecciona tu equipo"), 12, QFont::DemiBold,
                                      QPalette::WindowText, panel, Qt::AlignCenter));
    column->addWidget(makeThemedLabel(QStringLiteral("Equipo"), 9.5, QFont::Medium, QPalette::PlaceholderText, panel));
    team_ = login::makeTeamDropdown(panel);
    // textActivated fires only for a user's pick, so setChosenTeam's changes never come back out
    // as teamChosen.
    connect(team_, &QComboBox::textActivated, this, &TeamSelectorView::teamChosen);
    column->addWidget(team_);
    auto* enter = Button::filled(QStringLiteral("Entrar"), std::nullopt, panel);
    connect(enter, &QPushButton::clicked, this, &TeamSelectorView::enterClicked);
    column->addWidget(enter);
    auto* other = Button::textButton(QStringLiteral("Usar otra cuenta"), std::nullopt, panel);
    connect(other, &QPushButton::clicked, this, &TeamSelectorView::otherAccountClicked);
    column->addWidget(other, 0, Qt::AlignHCenter);

    const login::Footer footer = login::makeFooter(panel);
    connect(footer.help, &QPushButton::clicked, this, &TeamSelectorView::helpClicked);
    connect(footer.legal, &QPushButton::clicked, this, &TeamSelectorView::legalClicked);
    version_ = footer.version;
    column->addWidget(footer.widget);
}

void TeamSelectorView::setSessionUser(const std::optional<SessionUser>& user, const QString& userNameField) {
    // The welcome text comes from userNameField, not from user, so it is filled even when user is
    // nullopt. An empty field leaves just "Bienvenido, ".
    welcome_->setText(QStringLiteral("Bienvenido, ") + userNameField);
    // The avatar hides when there is no user, no image or an empty image string.
    const bool hasImage = user && user->image && !user->image->isEmpty();
    avatar_->setVisible(hasImage);
    if (hasImage) avatar_->setUrl(QUrl(*user->image));
}

void TeamSelectorView::setServerName(const QString& name) {
    server_->setText(name);
    // An empty server name hides the chip entirely rather than showing an empty one.
    server_->setVisible(!name.isEmpty());
}

void TeamSelectorView::setChosenTeam(const std::optional<QString>& team) {
    const QSignalBlocker quiet(team_);
    // findText returns -1 for a team missing from the list, which clears the selection just as
    // nullopt does. The blocker keeps this from looking like a user choice.
    team_->setCurrentIndex(team ? team_->findText(*team) : -1);
}

void TeamSelectorView::setVersionLine(const QString& line) {
    version_->setText(line);
    // An empty line hides the version label in the footer.
    version_->setVisible(!line.isEmpty());
}

}  // namespace kaleidra
