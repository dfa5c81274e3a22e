/*
 * Builds one of two full-window pages from Params: the ban page, worded for a global or a server
 * ban, or the not-in-game page. In every case except a global ban it runs a one-second periodic
 * timer. Each tick lowers secondsLeft_ and rewrites the countdown label. The last tick and the
 * back button both go through goBack, which stops the timer and runs the back action at most once.
 * Appeal and help buttons open dashboard or Discord addresses through the injected opener.
 */
#include "BanScreen.h"

#include "EntryLayout.h"
#include "ui/style/Buttons.h"
#include "ui/style/Icons.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kDiscord(0x58, 0x65, 0xF2);
const QColor kSoft(255, 255, 255, 190);

QLabel* bigIcon(Icon icon, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(icon, 96, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// An empty message says nothing either: the standard text stands in.
QString messageOr(const std::optional<QString>& message, const QString& fallback) {
    // A whitespace-only message also falls back; a usable message is returned untrimmed.
    return message && !message->trimmed().isEmpty() ? *message : fallback;
}

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = makeLabel(text, 8.5, QFont::Normal, QColor(255, 255, 255, 150), parent, Qt::AlignCenter);
    // Selectable so the user can copy the address shown.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(text);
    return label;
}
}  // namespace

BanScreen::BanScreen(Scheduler& scheduler, Params params, EntryAddresses addresses, UrlOpener opener,
                     QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      params_(std::move(params)),
      addresses_(std::move(addresses)),
      opener_(std::move(opener)) {
    setObjectName(QStringLiteral("banScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // notInGame chooses the page before globalBan does, while whether the countdown starts depends
    // only on globalBan.
    layout->addWidget(params_.notInGame ? _buildNotInGameScreen() : _buildBanScreen());
    if (!params_.globalBan) _startCountdown();
}

// Stops any running countdown along with the screen.
BanScreen::~BanScreen() { scheduler_.cancel(timer_); }

// An absent code and an empty code both count as none. The Discord buttons and invite addresses
// are built only when this holds.
bool BanScreen::hasDiscordCode() const { return params_.discordCode && !params_.discordCode->isEmpty(); }

void BanScreen::_startCountdown() {
    timer_ = scheduler_.periodic(std::chrono::seconds(1), this, [this] {
        // Counting starts at 30. The ticks show 29 down to 1, and the tick after the one showing 1
        // goes back, so the back action runs 30 seconds after the countdown starts.
        if (secondsLeft_ > 1) {
            --secondsLeft_;
            refreshCountdown();
            return;
        }
        goBack();
    });
}

void BanScreen::goBack() {
    // The timer is stopped and its id cleared first, so isCounting turns false and no later tick
    // arrives here. wentBack_ keeps the last tick and the "Volver ahora" button from both running
    // the back action.
    scheduler_.cancel(timer_);
    timer_ = Scheduler::kNoTimer;
    if (wentBack_ || params_.globalBan) return;
    wentBack_ = true;
    if (params_.back) params_.back();  // may delete this screen
}

void BanScreen::refreshCountdown() {
    // Null until countdownBox has built the label, so earlier calls do nothing.
    if (countdownLabel_) {
        // With the prefix "Seleccionar otro servidor en " and 12 seconds left, the label reads
        // "Seleccionar otro servidor en 12 segundos...".
        countdownLabel_->setText(countdownPrefix_ + QString::number(secondsLeft_) + QStringLiteral(" segundos..."));
    }
}

void BanScreen::_openDashboard() { openExternal(opener_, addresses_.backendPage(QStringLiteral("/dashboard"))); }

void BanScreen::_openDiscord() {
    if (hasDiscordCode()) openExternal(opener_, addresses_.discordInvite(*params_.discordCode));
}

// Each page builds one countdown box. It records the prefix and label for refreshCountdown and
// shows the starting count at once.
QWidget* BanScreen::countdownBox(const QString& prefix) {
    auto* box = new InfoBox(kOrange, std::nullopt, QString());
    auto* row = new QHBoxLayout();
    auto* icon = new QLabel(box);
    icon->setPixmap(Icons::pixmap(Icon::Timer, 20, kOrange, devicePixelRatioF()));
    row->addWidget(icon);
    countdownPrefix_ = prefix;
    countdownLabel_ = makeLabel(QString(), 10.5, QFont::DemiBold, kOrange, box);
    countdownLabel_->setObjectName(QStringLiteral("countdownText"));
    refreshCountdown();
    row->addWidget(countdownLabel_, 1);
    box->contentLayout()->addLayout(row);
    return box;
}

QWidget* BanScreen::_buildBanScreen() {
    const bool global = params_.globalBan;
    auto* page = new CentredColumnPage(Qt::black, 450, this);
    QWidget* parent = page->columnWidget();
    QVBoxLayout* column = page->column();

    column->addWidget(bigIcon(Icon::Block, kRed, parent));
    column->addWidget(makeLabel(global ? QStringLiteral("BANEADO GLOBALMENTE") : QStringLiteral("BANEADO DEL SERVIDOR"),
                                22, QFont::Black, kRed, parent, Qt::AlignCenter));
    const QString fallback = global ? QStringLiteral("Has sido baneado globalmente de la plataforma.")
                                    : QStringLiteral("Has sido baneado de este servidor.");
    column->addWidget(makeLabel(messageOr(params_.message, fallback), 12, QFont::Normal, kSoft, parent,
                                Qt::AlignCenter));

    auto* appeal = new InfoBox(kBlue, Icon::Support, QStringLiteral("¿Cómo apelar tu baneo?"), parent);
    // Appeal route: the platform dashboard for a global ban, otherwise the server's Discord when a
    // code exists, otherwise a plain note to contact the administrators.
    if (global) {
        appeal->addText(QStringLiteral("Si crees que este baneo es injusto o un error, puedes apelar accediendo al "
                                       "panel de apelaciones:"));
        auto* dashboard = Button::filled(QStringLiteral("Apelar en Dashboard"), Icon::OpenInBrowser, appeal);
        dashboard->setColors(kBlue, Qt::white);
        connect(dashboard, &QPushButton::clicked, this, &BanScreen::_openDashboard);
        appeal->addWidget(dashboard);
        // Below each button, the same address is shown without its scheme as selectable text.
        appeal->addWidget(selectable(withoutScheme(addresses_.backendPage(QStringLiteral("/dashboard")).toString()),
                                     appeal));
    } else if (hasDiscordCode()) {
        appeal->addText(QStringLiteral("Si crees que este baneo es injusto o un error, puedes apelar a través del "
                                       "Discord del servidor:"));
        auto* discord = Button::filled(QStringLiteral("Apelar en Discord"), Icon::Discord, appeal);
        discord->setColors(kDiscord, Qt::white);
        connect(discord, &QPushButton::clicked, this, &BanScreen::_openDiscord);
        appeal->addWidget(discord);
        appeal->addWidget(selectable(withoutScheme(addresses_.discordInvite(*params_.discordCode).toString()), appeal));
    } else {
        appeal->addText(QStringLiteral("Contacta con los administradores del servidor para apelar tu baneo."));
    }
    column->addWidget(appeal);

    if (global) {
        column->addWidget(makeLabel(QStringLiteral("No puedes acceder a la plataforma mientras estés baneado "
                                                   "globalmente."),
                                    9, QFont::Normal, QColor(255, 255, 255, 130), parent, Qt::AlignCenter));
        // A global ban ends here with no countdown box and no back button, matching the
        // constructor, which starts no timer for it.
        return page;
    }
    column->addWidget(countdownBox(QStringLiteral("Volviendo a la pantalla de inicio en ")));
    auto* back = Button::textButton(QStringLiteral("Volver ahora"), std::nullopt, parent);
    back->setColors(Qt::transparent, Qt::white);
    connect(back, &QPushButton::clicked, this, &BanScreen::goBack);
    column->addWidget(back, 0, Qt::AlignHCenter);
    return page;
}

QWidget* BanScreen::_buildNotInGameScreen() {
    auto* page = new CentredColumnPage(Qt::black, 450, this);
    QWidget* parent = page->columnWidget();
    QVBoxLayout* column = page->column();

    column->addWidget(bigIcon(Icon::GameControllerOff, kOrange, parent));
    column->addWidget(makeLabel(QStringLiteral("¡NO ESTÁS EN EL JUEGO!"), 22, QFont::Black, kOrange, parent,
                                Qt::AlignCenter));
    column->addWidget(makeLabel(messageOr(params_.message, QStringLiteral("Debes estar conectado al servidor de "
                                                                          "ER:LC para usar esta aplicación.")),
                                12, QFont::Normal, kSoft, parent, Qt::AlignCenter));

    auto* how = new InfoBox(kBlue, Icon::Info, QStringLiteral("¿Cómo conectarte?"), parent);
    how->addText(QStringLiteral("1. Abre Roblox y únete al servidor de ER:LC"));
    how->addText(QStringLiteral("2. Espera unos segundos a que se sincronize"));
    how->addText(QStringLiteral("3. Vuelve a intentar conectarte aquí"));
    // The help button appears only when the server gave a Discord code. The countdown and back
    // button are always added on this page.
    if (hasDiscordCode()) {
        auto* discord = Button::filled(QStringLiteral("¿Necesitas ayuda? Discord"), Icon::Discord, how);
        discord->setColors(kDiscord, Qt::white);
        connect(discord, &QPushButton::clicked, this, &BanScreen::_openDiscord);
        how->addWidget(discord);
    }
    column->addWidget(how);
    column->addWidget(countdownBox(QStringLiteral("Seleccionar otro servidor en ")));
    auto* back = Button::textButton(QStringLiteral("Volver ahora"), std::nullopt, parent);
    back->setColors(Qt::transparent, Qt::white);
    connect(back, &QPushButton::clicked, this, &BanScreen::goBack);
    column->addWidget(back, 0, Qt::AlignHCenter);
    return page;
}

}  // namespace kaleidra
