/*
 * Wraps one child widget in a layer that floats an announcement banner and a modal popup above it,
 * both driven by announcement events from the network controller. Each event only changes state
 * (banner text, popup flag, popup text), and refresh() pushes that state into the labels,
 * visibility, geometry and stacking in one place. The banner's timeout runs on the shared
 * scheduler and is cancelled when a new banner replaces it, when the user closes it and on
 * destruction. Closing by the user reports a dismissal back to the network controller; the timeout
 * reports nothing.
 */
#include "GlobalAnnouncementOverlay.h"

#include "core/net/NetworkController.h"
#include "core/voice/NotificationSounds.h"
#include "ui/style/Buttons.h"
#include "ui/style/Fonts.h"
#include "ui/style/Icons.h"
#include "ui/style/InfoBox.h"
#include "ui/style/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kAmber(0xFF, 0xC1, 0x07);
const QColor kAmber400(0xFF, 0xCA, 0x28);
const QColor kAmber900(0xFF, 0x6F, 0x00);

// Dims the whole window below the popup and takes every click aimed at it.
class Veil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Alpha 222 of 255 leaves the screen underneath only faintly visible.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 222)); }
};
}  // namespace

GlobalAnnouncementOverlay::GlobalAnnouncementOverlay(NetworkController& network, Scheduler& scheduler,
                                                     NotificationSounds* sounds, QWidget* child, QWidget* parent)
    : QWidget(parent), network_(network), scheduler_(scheduler), sounds_(sounds), child_(child) {
    setObjectName(QStringLiteral("announcementLayer"));
    // Reparenting lets placeOverlays() stretch the child over the whole layer and keeps the banner
    // and popup, raised in refresh(), above it.
    if (child) child->setParent(this);
    banner_ = _buildAnnouncementBanner();
    popup_ = _buildInstantAnnouncementPopup();
    // Runs before any event arrives, so both overlays start hidden: bannerText_ is empty and
    // popupShown_ is false.
    refresh();
    subscription_ = network_.onAdminAnnouncement.subscribe(
        this, [this](const AdminAnnouncementEvent& event) { _handleAnnouncement(event); });
}

// Cancels any pending banner timer so its callback, which writes this object's members, cannot run
// after the overlay is gone.
GlobalAnnouncementOverlay::~GlobalAnnouncementOverlay() { scheduler_.cancel(bannerTimer_); }

void GlobalAnnouncementOverlay::_handleAnnouncement(const AdminAnnouncementEvent& event) {
    if (sounds_) sounds_->playNotification();
    // An instant announcement only replaces the popup text and shows the popup; a banner already
    // showing keeps its text and its running timer.
    if (event.instant) {
        popupText_ = event.text;
        popupShown_ = true;
        refresh();
        return;
    }
    // Cancelling first means a second banner within 15 seconds replaces the text and restarts the
    // full 15 seconds, instead of being hidden early by the first banner's timer.
    scheduler_.cancel(bannerTimer_);
    bannerText_ = event.text;
    refresh();
    bannerTimer_ = scheduler_.singleShot(kBannerTime, this, [this] {
        // Reset before refresh so a later closeBanner() or the destructor does not cancel an id
        // whose timer has already fired.
        bannerTimer_ = Scheduler::kNoTimer;
        bannerText_.reset();  // hiding by itself is not a dismissal
        refresh();
    });
}

void GlobalAnnouncementOverlay::closeBanner() {
    if (!bannerText_) return;  // a second click on a closing banner is not a second dismissal
    scheduler_.cancel(bannerTimer_);
    bannerTimer_ = Scheduler::kNoTimer;
    bannerText_.reset();
    refresh();
    network_.dismissAnnouncement();
}

void GlobalAnnouncementOverlay::closePopup() {
    // Same guard as closeBanner(): a dismissal is reported only when the popup was open. Only the
    // flag is cleared; the text stays until the next instant announcement.
    if (!popupShown_) return;
    popupShown_ = false;
    refresh();
    network_.dismissAnnouncement();
}

void GlobalAnnouncementOverlay::refresh() {
    // Labels get their text before placeOverlays() because the banner and card heights come from
    // heightForWidth, which depends on the text.
    bannerLabel_->setText(bannerText_.value_or(QString()));
    popupLabel_->setText(popupText_);
    banner_->setVisible(bannerText_.has_value());
    popup_->setVisible(popupShown_);
    placeOverlays();
    banner_->raise();
    popup_->raise();  // above everything, the banner included
}

void GlobalAnnouncementOverlay::resizeEvent(QResizeEvent*) { placeOverlays(); }

void GlobalAnnouncementOverlay::placeOverlays() {
    if (child_) child_->setGeometry(rect());
    // 20 px margin on each side; below 40 px of layer width the banner gets zero width rather than
    // a negative one.
    const int bannerWidth = qMax(0, width() - 40);
    // A non-positive heightForWidth means the panel has no height-for-width answer, so the size
    // hint's height is used instead.
    banner_->setGeometry(20, 50, bannerWidth, banner_->heightForWidth(bannerWidth) > 0
                                                  ? banner_->heightForWidth(bannerWidth)
                                                  : banner_->sizeHint().height());
    popup_->setGeometry(rect());
    const int cardHeight = popupCard_->heightForWidth(400) > 0 ? popupCard_->heightForWidth(400)
                                                               : popupCard_->sizeHint().height();
    // The card is a fixed 400 px wide and centred both ways; in a 1000 x 700 layer a 300 px tall
    // card sits at (300, 200).
    popupCard_->setGeometry((width() - 400) / 2, (height() - cardHeight) / 2, 400, cardHeight);
}

QWidget* GlobalAnnouncementOverlay::_buildAnnouncementBanner() {
    auto* bar = new RoundedPanel(this);
    bar->setObjectName(QStringLiteral("announcementBanner"));
    QColor fill = kAmber900;
    // 95% opacity lets a little of the screen behind show through the banner.
    fill.setAlphaF(0.95);
    bar->setFill(fill);
    bar->setBorder(kAmber400, 1);
    bar->setRadius(12);
    bar->setShadow(16, QColor(0, 0, 0, 120), {0, 4});
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(bar);
    icon->setPixmap(Icons::pixmap(Icon::Megaphone, 24, Qt::white, devicePixelRatioF()));
    row->addWidget(icon);
    bannerLabel_ = makeLabel(QString(), 14, QFont::Bold, Qt::white, bar);
    bannerLabel_->setObjectName(QStringLiteral("announcementBannerText"));
    row->addWidget(bannerLabel_, 1);
    auto* close = Button::iconButton(Icon::Close, QStringLiteral("Cerrar anuncio"), bar);
    close->setColors(Qt::transparent, Qt::white);
    connect(close, &QPushButton::clicked, this, &GlobalAnnouncementOverlay::closeBanner);
    row->addWidget(close);
    return bar;
}

QWidget* GlobalAnnouncementOverlay::_buildInstantAnnouncementPopup() {
    auto* veil = new Veil(this);
    veil->setObjectName(QStringLiteral("announcementPopup"));
    auto* card = new RoundedPanel(veil);
    // Kept so placeOverlays() can size and centre the card inside the veil, which itself only
    // fills the layer.
    popupCard_ = card;
    card->setFill(QColor(0x1A, 0x1A, 0x1A));
    card->setBorder(kAmber, 2);
    card->setRadius(16);
    card->setShadow(48, QColor(0, 0, 0, 200), {0, 12});
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(14);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::pixmap(Icon::Megaphone, 64, kAmber, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(makeLabel(QStringLiteral("ANUNCIO GLOBAL"), 18, QFont::Black, kAmber, card, Qt::AlignCenter));
    popupLabel_ = makeLabel(QString(), 12, QFont::Normal, Qt::white, card, Qt::AlignCenter);
    popupLabel_->setObjectName(QStringLiteral("announcementPopupText"));
    column->addWidget(popupLabel_);
    auto* ok = Button::filled(QStringLiteral("ENTENDIDO"), std::nullopt, card);
    ok->setColors(kAmber, Qt::black);
    ok->setPointSize(11, QFont::Bold);
    // The button is the only way out of the popup shown here; the veil behind it has no close
    // action.
    connect(ok, &QPushButton::clicked, this, &GlobalAnnouncementOverlay::closePopup);
    column->addWidget(ok);
    return veil;
}

}  // namespace kaleidra
