/*
 * Drives GlobalAnnouncementOverlay through the admin-announcement event of a NetworkController. A
 * ManualScheduler serves as the clock, so banner timeouts are checked by advancing time by hand
 * instead of waiting. Each test publishes an AdminAnnouncementEvent and pumps the Qt event loop.
 * It then inspects banner and popup visibility, label text, stacking order and geometry. A
 * CountingSounds stub counts notification sounds, and a subscription on onAnnouncementDismissed
 * counts the dismissals the overlay reports back to the controller. init builds a fresh clock,
 * controller, overlay and wrapped screen for each test, and cleanup tears them down with the
 * overlay first.
 */
#include "EntryTestSupport.h"

#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"
#include "core/voice/NotificationSounds.h"
#include "ui/entry/GlobalAnnouncementOverlay.h"

#include <QLabel>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::test;
using namespace std::chrono_literals;

namespace {
// Sound stub that counts notification plays; the other sound hooks do nothing, so tests can assert
// how many announcements produced a sound.
struct CountingSounds : NotificationSounds {
    int notifications = 0;
    void initialize() override {}
    void playNotification() override { ++notifications; }
    void playJoinRequest() override {}
    void playJoinBeep() override {}
};

// Publishing and the overlay's reactions may be delivered through the event queue, so tests call
// this after publishing and before reading a counter that depends on queued work.
void deliverQueued() { QCoreApplication::processEvents(); }
}  // namespace

class AnnouncementsTest : public QObject {
    Q_OBJECT

    ManualScheduler* clock_ = nullptr;
    NetworkController* network_ = nullptr;
    CountingSounds sounds_;
    GlobalAnnouncementOverlay* layer_ = nullptr;
    QWidget* screen_ = nullptr;
    // Counts onAnnouncementDismissed deliveries; dismissed_ keeps the subscription alive until
    // cleanup cancels it, before the controller is deleted.
    int dismissals_ = 0;
    Subscription dismissed_;

    // Publishes one announcement the way the server side would, then flushes the queue so that the
    // overlay has already reacted on return.
    void announce(const QString& text, bool instant) {
        AdminAnnouncementEvent event;
        event.text = text;
        event.instant = instant;
        network_->onAdminAnnouncement.publish(event);
        deliverQueued();
    }
    // Flushes first because the dismissal counter is bumped from a delivery that may still be
    // queued.
    int dismissalsSoFar() {
        deliverQueued();
        return dismissals_;
    }
    bool bannerVisible() const { return layer_->bannerWidget()->isVisible(); }
    bool popupVisible() const { return layer_->popupWidget()->isVisible(); }
    // Finds the banner text by its object name and uses the result directly, so the overlay must
    // contain a QLabel with that name.
    QString bannerLabel() const {
        return layer_->findChild<QLabel*>(QStringLiteral("announcementBannerText"))->text();
    }

private slots:
    // Runs before each test. screen_ is handed to the overlay as its wrapped child and ends up
    // parented to it (theWrappedScreenFillsTheLayer checks this), so deleting the overlay also
    // deletes the screen.
    void init() {
        clock_ = new ManualScheduler;
        network_ = new NetworkController(*clock_, QStringLiteral("http://127.0.0.1:9"));
        sounds_ = {};
        dismissals_ = 0;
        dismissed_ = network_->onAnnouncementDismissed.subscribe(this, [this](const std::monostate&) { ++dismissals_; });
        screen_ = new QWidget;
        layer_ = new GlobalAnnouncementOverlay(*network_, *clock_, &sounds_, screen_);
        layer_->resize(1280, 720);
        layer_->show();
    }
    // Deletes the overlay, and with it the reparented screen, then drops the subscription before
    // the controller that owns the event goes away.
    void cleanup() {
        delete layer_;
        dismissed_.cancel();
        delete network_;
        delete clock_;
    }

    // The 15 s limit is checked at both edges: at 14999 ms the banner is still visible, and the
    // next millisecond hides it. A timeout is not a dismissal, so the count stays 0 while one
    // sound played. Top-left (20, 50) and width 1280 - 40 give 20 px margins on both sides of the
    // layer.
    void bannerHidesAfter15SecondsWithoutADismissal() {
        announce(QStringLiteral("Reinicio del servidor en 5 minutos"), false);
        QVERIFY(bannerVisible());
        QCOMPARE(bannerLabel(), QStringLiteral("Reinicio del servidor en 5 minutos"));
        QCOMPARE(layer_->bannerWidget()->geometry().topLeft(), QPoint(20, 50));
        QCOMPARE(layer_->bannerWidget()->width(), 1280 - 40);
        clock_->advance(14'999ms);
        QVERIFY(bannerVisible());
        clock_->advance(1ms);
        QVERIFY(!bannerVisible());
        QCOMPARE(dismissalsSoFar(), 0);
        QCOMPARE(sounds_.notifications, 1);
    }

    // Two clicks on close must still report a single dismissal, and the 20 s advanced afterwards
    // must not add another from the banner's expired timer.
    void closingTheBannerEarlyGivesExactlyOneDismissal() {
        announce(QStringLiteral("Hola"), false);
        auto* close = button(layer_, QStringLiteral("Cerrar anuncio"));
        QVERIFY(close);
        close->click();
        close->click();
        QVERIFY(!bannerVisible());
        clock_->advance(20s);
        QCOMPARE(dismissalsSoFar(), 1);
    }

    // The second announcement replaces the text and restarts the 15 s timer: shown at 10 s, it is
    // still visible at 24 s and hidden at 25 s. Each announcement plays its own sound, giving 2.
    void aSecondBannerRestartsTheTime() {
        announce(QStringLiteral("primero"), false);
        clock_->advance(10s);
        announce(QStringLiteral("segundo"), false);
        QCOMPARE(bannerLabel(), QStringLiteral("segundo"));
        clock_->advance(14s);  // 24 s after the first
        QVERIFY(bannerVisible());
        clock_->advance(1s);
        QVERIFY(!bannerVisible());
        QCOMPARE(sounds_.notifications, 2);
    }

    // Qt paints later siblings on top and hit-tests them first, so the children order must put the
    // popup after the banner and the banner after the wrapped screen.
    void anInstantAnnouncementShowsThePopupAboveTheBanner() {
        announce(QStringLiteral("banner"), false);
        announce(QStringLiteral("¡Evento especial a las 22:00!"), true);
        QVERIFY(popupVisible());
        QVERIFY(bannerVisible());
        QCOMPARE(layer_->popupText(), QStringLiteral("¡Evento especial a las 22:00!"));
        const QObjectList order = layer_->children();
        QVERIFY(order.indexOf(layer_->popupWidget()) > order.indexOf(layer_->bannerWidget()));
        QVERIFY(order.indexOf(layer_->bannerWidget()) > order.indexOf(screen_));
        // The popup takes the clicks aimed at the window.
        QCOMPARE(layer_->childAt(QPoint(640, 60)), layer_->popupWidget());

        // Acknowledging hides only the popup and counts as one dismissal; the banner stays, and no
        // extra sound plays.
        button(layer_, QStringLiteral("ENTENDIDO"))->click();
        QVERIFY(!popupVisible());
        QVERIFY(bannerVisible());
        QCOMPARE(dismissalsSoFar(), 1);
        QCOMPARE(sounds_.notifications, 2);
    }

    // The banner shown at 0 s hides at 15 s even though a popup arrived at 10 s, which shows the
    // popup did not restart the banner timer. The popup itself has no timeout.
    void anInstantAnnouncementDoesNotTouchTheBannerTimer() {
        announce(QStringLiteral("banner"), false);
        clock_->advance(10s);
        announce(QStringLiteral("popup"), true);
        clock_->advance(5s);
        QVERIFY(!bannerVisible());
        QVERIFY(popupVisible());  // stays until acknowledged
        clock_->advance(60s);
        QVERIFY(popupVisible());
    }

    // An empty QString still produces a visible banner with an empty label rather than being
    // ignored.
    void anAnnouncementWithoutTextShowsEmpty() {
        announce(QString(), false);
        QVERIFY(bannerVisible());
        QCOMPARE(bannerLabel(), QString());
    }

    // Before any announcement both layers are hidden, and a point inside the banner area reaches
    // the wrapped screen.
    void theWrappedScreenFillsTheLayer() {
        QCOMPARE(screen_->parentWidget(), layer_);
        QCOMPARE(screen_->geometry(), layer_->rect());
        QVERIFY(!bannerVisible());
        QVERIFY(!popupVisible());
        QCOMPARE(layer_->childAt(QPoint(640, 60)), screen_);
    }
};

QTEST_MAIN(AnnouncementsTest)
#include "tst_announcements.moc"
