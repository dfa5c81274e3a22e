/*
 * An age gate: a centred card asks whether the user is 18 or older. Confirming stores true under
 * kPreferenceKey in the preferences store and then runs onConfirmed; declining calls the exit
 * function with code 0. The two static helpers read and write the same flag without a page. The
 * read is deferred to the event loop and tied to a context object.
 */
#include "AgeVerificationPage.h"

#include "core/common/ContextCallback.h"
#include "core/settings/PreferencesStore.h"
#include "ui/style/Buttons.h"
#include "ui/style/Fonts.h"
#include "ui/style/Icons.h"
#include "ui/style/InfoBox.h"
#include "ui/style/RoundedPanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kAmber(0xFF, 0xC1, 0x07);

QLabel* text(const QString& content, qreal points, QFont::Weight weight, const QColor& color, QWidget* parent) {
    return makeLabel(content, points, weight, color, parent, Qt::AlignCenter);
}
}  // namespace

AgeVerificationPage::AgeVerificationPage(PreferencesStore& store, std::function<void()> onConfirmed,
                                         QWidget* parent, ExitProcess exitProcess)
    : QWidget(parent), store_(store), onConfirmed_(std::move(onConfirmed)), exitProcess_(std::move(exitProcess)) {
    setObjectName(QStringLiteral("ageVerificationPage"));
    // With no exit function given, declining asks the application's event loop to exit with the
    // code.
    if (!exitProcess_) exitProcess_ = [](int code) { QCoreApplication::exit(code); };

    // The zero-margin outer layout makes the gradient background fill the whole page, and the card
    // is centred inside it.
    auto* background = new GradientBackground({QColor(0x1A, 0x1A, 0x2E), QColor(0x16, 0x21, 0x3E),
                                               QColor(0x0F, 0x34, 0x60)},
                                              this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto* centre = new QVBoxLayout(background);
    centre->setAlignment(Qt::AlignCenter);

    auto* card = new RoundedPanel(background);
    card->setFixedWidth(450);
    card->setFill(QColor(0, 0, 0, 179));
    card->setBorder(QColor(255, 255, 255, 26), 1);
    card->setRadius(24);
    card->setShadow(40, QColor(0, 0, 0, 140), {0, 10});
    centre->addWidget(card, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 28);
    column->setSpacing(14);

    auto* iconCircle = new RoundedPanel(card);
    iconCircle->setFixedSize(80, 80);
    iconCircle->setRadius(40);
    // The circle is filled with the amber at alpha 51 of 255, about 20 %, inside a solid amber
    // ring.
    iconCircle->setFill(QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 51));
    iconCircle->setBorder(kAmber, 2);
    auto* iconLayout = new QVBoxLayout(iconCircle);
    auto* icon = new QLabel(iconCircle);
    icon->setPixmap(Icons::pixmap(Icon::WarningAmber, 44, kAmber, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(icon);
    column->addWidget(iconCircle, 0, Qt::AlignHCenter);

    column->addWidget(text(QStringLiteral("¿Eres mayor de edad?"), 20, QFont::Bold, Qt::white, card));
    column->addWidget(text(QStringLiteral("Esta aplicación está destinada a usuarios mayores de 18 años."), 11,
                           QFont::Normal, QColor(255, 255, 255, 179), card));
    column->addWidget(text(QStringLiteral("¿Tienes 18 años o más?"), 13, QFont::DemiBold, Qt::white, card));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* no = Button::filled(QStringLiteral("Soy menor de 18 años - Salir"), std::nullopt, card);
    no->setColors(QColor(0xE5, 0x39, 0x35), Qt::white);
    no->setShrinkToFit(true);
    no->setObjectName(QStringLiteral("ageNoButton"));
    auto* yes = Button::filled(QStringLiteral("Tengo 18 años o más - Entrar"), std::nullopt, card);
    yes->setColors(QColor(0x43, 0xA0, 0x47), Qt::white);
    yes->setShrinkToFit(true);
    yes->setObjectName(QStringLiteral("ageYesButton"));
    // An ignored horizontal size policy with equal stretch splits the row into two equal halves,
    // whatever the label lengths.
    for (auto* b : {no, yes}) b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttons->addWidget(no, 1);
    buttons->addWidget(yes, 1);
    column->addSpacing(6);
    column->addLayout(buttons);

    column->addWidget(text(QStringLiteral("Al confirmar, declaras bajo tu responsabilidad que cumples con el "
                                          "requisito de edad mínima."),
                           8.5, QFont::Normal, QColor(255, 255, 255, 138), card));

    connect(no, &QPushButton::clicked, this, &AgeVerificationPage::_onNoPressed);
    connect(yes, &QPushButton::clicked, this, &AgeVerificationPage::_onYesPressed);
}

void AgeVerificationPage::hasVerifiedAge(PreferencesStore& store, QObject* context, std::function<void(bool)> done) {
    // The store is captured by reference, so it must outlive the deferred call. Reloading first
    // makes the answer match what is stored at that moment, and a missing key counts as not
    // verified.
    callLater(context, [&store, done = std::move(done)] {
        store.reload();
        done(store.getBool(QString::fromLatin1(kPreferenceKey)).value_or(false));
    });
}

void AgeVerificationPage::setAgeVerified(PreferencesStore& store) {
    // Reloads before writing, as the read does. Nothing in this file ever stores false.
    store.reload();
    store.setBool(QString::fromLatin1(kPreferenceKey), true);
}

void AgeVerificationPage::_onYesPressed() {
    // The flag is written before onConfirmed_ runs, so whatever the callback starts already finds
    // the age confirmed.
    setAgeVerified(store_);
    if (onConfirmed_) onConfirmed_();
}

void AgeVerificationPage::_onNoPressed() { exitProcess_(0); }

}  // namespace kaleidra
