#pragma once

#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace kaleidra {

class NetworkController;
class NotificationSounds;
struct AdminAnnouncementEvent;

// The layer around every screen of the main window that shows administrators'
// announcements whatever the user is looking at: a banner near the top that hides
// itself after 15 seconds, or, for an "instant" one, a full-window popup that must
// be acknowledged. Closing either (not the banner's own timeout) reports one
// dismissal through NetworkController::dismissAnnouncement().
class GlobalAnnouncementOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr Scheduler::Duration kBannerTime{15'000};

    // `sounds` may be null (no sound).
    GlobalAnnouncementOverlay(NetworkController& network, Scheduler& scheduler, NotificationSounds* sounds,
                              QWidget* child, QWidget* parent = nullptr);
    ~GlobalAnnouncementOverlay() override;

    QWidget* child() const { return child_; }
    std::optional<QString> bannerText() const { return bannerText_; }
    bool popupShown() const { return popupShown_; }
    QString popupText() const { return popupText_; }
    QWidget* bannerWidget() const { return banner_; }
    QWidget* popupWidget() const { return popup_; }

    void _handleAnnouncement(const AdminAnnouncementEvent& event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildAnnouncementBanner();
    QWidget* _buildInstantAnnouncementPopup();
    void closeBanner();
    void closePopup();
    void refresh();
    void placeOverlays();

    NetworkController& network_;
    Scheduler& scheduler_;
    NotificationSounds* sounds_;
    QPointer<QWidget> child_;
    Subscription subscription_;
    std::optional<QString> bannerText_;
    bool popupShown_ = false;
    QString popupText_;
    Scheduler::TimerId bannerTimer_ = Scheduler::kNoTimer;
    QWidget* banner_ = nullptr;
    QLabel* bannerLabel_ = nullptr;
    QWidget* popup_ = nullptr;
    QWidget* popupCard_ = nullptr;
    QLabel* popupLabel_ = nullptr;
};

}  // namespace kaleidra
