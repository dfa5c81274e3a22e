/*
 * Builds the sign-in view as a grid whose one cell holds both the banner image and a centred panel
 * 420 wide, so the panel sits over the banner. The panel holds two alternative blocks. The
 * signed-out block has only the browser sign-in button. The signed-in block has the avatar, name,
 * team drop-down, "Entrar" and "Usar otra cuenta". setSessionUser chooses which block shows.
 * Buttons and the drop-down only re-emit the view's signals, and the setters only fill widgets.
 */
#include "SignInView.h"

#include "LoginWidgets.h"
#include "ui/style/InfoBox.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kaleidra {

SignInView::SignInView(ImageLoader* images, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signInView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    banner_ = new NetworkImage(images, this);
    banner_->setScale(0.75);
    grid->addWidget(banner_, 0, 0);

    auto* panel = login::makePanel(420, this);
    // This is the same cell as the banner. Because the panel is created after the banner, it is
    // stacked above it, and the alignment keeps it centred instead of stretched.
    grid->addWidget(panel, 0, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 28, 32, 16);
    column->setSpacing(14);
    column->addWidget(makeThemedLabel(QStringLiteral("Overlay"), 24, QFont::Bold, QPalette::WindowText, panel,
                                      Qt::AlignCenter));

    // Without a session user.
    signedOut_ = new QWidget(panel);
    auto* out = new QVBoxLayout(signedOut_);
    out->setContentsMargins(0, 0, 0, 0);
    auto* signIn = Button::filled(QStringLiteral("Iniciar sesión con Roblox"), Icon::Login, signedOut_);
    // The button's clicked signal is connected straight to the view's signal, so the view adds no
    // logic of its own.
    connect(signIn, &QPushButton::clicked, this, &SignInView::signInClicked);
    out->addWidget(signIn);
    column->addWidget(signedOut_);

    // With a session user.
    signedIn_ = new QWidget(panel);
    auto* in = new QVBoxLayout(signedIn_);
    in->setContentsMargins(0, 0, 0, 0);
    in->setSpacing(10);
    avatar_ = login::makeAvatar(images, 80, signedIn_);
    in->addWidget(avatar_, 0, Qt::AlignHCenter);
    name_ = makeThemedLabel(QString(), 13, QFont::DemiBold, QPalette::WindowText, signedIn_, Qt::AlignCenter);
    name_->setObjectName(QStringLiteral("sessionUserName"));
    in->addWidget(name_);
    in->addWidget(makeThemedLabel(QStringLiteral("Equipo"), 9.5, QFont::Medium, QPalette::PlaceholderText, signedIn_));
    team_ = login::makeTeamDropdown(signedIn_);
    // Only a user's pick reaches teamChosen, because textActivated is not emitted when the index
    // is changed from code.
    connect(team_, &QComboBox::textActivated, this, &SignInView::teamChosen);
    in->addWidget(team_);
    auto* enter = Button::filled(QStringLiteral("Entrar"), std::nullopt, signedIn_);
    connect(enter, &QPushButton::clicked, this, &SignInView::enterClicked);
    in->addWidget(enter);
    auto* other = Button::textButton(QStringLiteral("Usar otra cuenta"), std::nullopt, signedIn_);
    connect(other, &QPushButton::clicked, this, &SignInView::otherAccountClicked);
    in->addWidget(other, 0, Qt::AlignHCenter);
    column->addWidget(signedIn_);

    const login::Footer footer = login::makeFooter(panel);
    connect(footer.help, &QPushButton::clicked, this, &SignInView::helpClicked);
    connect(footer.legal, &QPushButton::clicked, this, &SignInView::legalClicked);
    version_ = footer.version;
    column->addWidget(footer.widget);
    // Starts in the signed-out state, so the two blocks are never both visible before the first
    // real call.
    setSessionUser(std::nullopt);
}

void SignInView::setBanner(const QUrl& banner) { banner_->setUrl(banner); }

void SignInView::setSessionUser(const std::optional<SessionUser>& user) {
    signedOut_->setVisible(!user);
    signedIn_->setVisible(user.has_value());
    // The banner shows only when signed out. Once a user is known, the panel stands alone.
    banner_->setVisible(!user);
    // With no user, the name and avatar keep whatever they held before; they are only hidden with
    // their block.
    if (!user) return;
    name_->setText(user->name);
    // A missing image and an empty image string both hide the avatar, so no load is started for an
    // empty URL.
    const bool hasImage = user->image && !user->image->isEmpty();
    avatar_->setVisible(hasImage);
    if (hasImage) avatar_->setUrl(QUrl(*user->image));
}

void SignInView::setChosenTeam(const std::optional<QString>& team) {
    const QSignalBlocker quiet(team_);
    // findText gives -1 when the team is not in the list, so an unknown team clears the selection
    // just like nullopt does. The blocker restores signals when it leaves scope.
    team_->setCurrentIndex(team ? team_->findText(*team) : -1);
}

void SignInView::setVersionLine(const QString& line) {
    version_->setText(line);
    // An empty line hides the footer's version label instead of leaving a blank row.
    version_->setVisible(!line.isEmpty());
}

}  // namespace kaleidra
