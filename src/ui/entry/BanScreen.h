#pragma once

#include "EntryAddresses.h"
#include "core/common/Scheduler.h"
#include "ui/style/ExternalLinks.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace kaleidra {

// Full-window explanation of a refusal: a ban from the whole platform, a ban from
// one game server, or the notice that the user is not in the chosen game server.
// The last two count down 30 seconds and then run the back action once; a global
// ban never counts and never goes back.
class BanScreen : public QWidget {
    Q_OBJECT
public:
    struct Params {
        bool globalBan = false;
        bool notInGame = false;
        std::optional<QString> message;
        std::optional<QString> discordCode;
        std::function<void()> back;
    };
    static constexpr int kCountdownSeconds = 30;

    BanScreen(Scheduler& scheduler, Params params, EntryAddresses addresses, UrlOpener opener = systemUrlOpener(),
              QWidget* parent = nullptr);
    ~BanScreen() override;

    const Params& params() const { return params_; }
    int secondsLeft() const { return secondsLeft_; }
    bool isCounting() const { return timer_ != Scheduler::kNoTimer; }

    void _openDashboard();
    void _openDiscord();

private:
    void _startCountdown();
    void goBack();
    void refreshCountdown();
    bool hasDiscordCode() const;
    QWidget* _buildBanScreen();
    QWidget* _buildNotInGameScreen();
    QWidget* countdownBox(const QString& prefix);

    Scheduler& scheduler_;
    Params params_;
    EntryAddresses addresses_;
    UrlOpener opener_;
    int secondsLeft_ = kCountdownSeconds;
    Scheduler::TimerId timer_ = Scheduler::kNoTimer;
    bool wentBack_ = false;
    QLabel* countdownLabel_ = nullptr;
    QString countdownPrefix_;
};

}  // namespace kaleidra
