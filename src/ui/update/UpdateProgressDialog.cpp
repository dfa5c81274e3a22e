/*
 * Shows a download-then-install progress card that redraws itself from a DownloadState it holds by
 * reference and never changes. The constructor builds the status label, bar, byte line and restart
 * note, draws once, then asks the Scheduler for a periodic poll. Each poll redraws, and once
 * downloading is false it cancels the timer, so the install view drawn on that last poll stays.
 * The destructor cancels a timer that is still running. The state is read on every poll, so it
 * must stay alive while the timer runs.
 */
#include "UpdateProgressDialog.h"

#include "core/update/UpdateService.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace kaleidra {

namespace {
const QColor kAccent(0x42, 0xA5, 0xF5);
// Resolution of the determinate bar: a progress of 0.4237 becomes value 424 of 1000, finer than
// whole percents.
constexpr int kBarSteps = 1000;
}  // namespace

UpdateProgressDialog::UpdateProgressDialog(const DownloadState& state, Scheduler& scheduler, QWidget* parent)
    : UpdateCard(updateicons::FileDownload, kAccent, QString(), parent), state_(state), scheduler_(scheduler) {
    setObjectName(QStringLiteral("updateProgressDialog"));
    setAccessibleName(QStringLiteral("Progreso de la actualización"));
    status_ = makeLabel(QString(), 13, QFont::Bold, Qt::white, this);
    status_->setObjectName(QStringLiteral("updateProgressStatus"));
    content()->addWidget(status_);
    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(QStringLiteral("Progreso de la descarga"));
    bar_->setFixedHeight(8);
    bar_->setTextVisible(false);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,30); border: none; border-radius: 4px; }"
                                       "QProgressBar::chunk { background: #42A5F5; border-radius: 4px; }"));
    content()->addWidget(bar_);
    bytes_ = makeLabel(QString(), 10, QFont::Normal, QColor(255, 255, 255, 190), this);
    bytes_->setObjectName(QStringLiteral("updateProgressBytes"));
    content()->addWidget(bytes_);
    restart_ = makeLabel(QStringLiteral("La aplicación se reiniciará automáticamente..."), 10, QFont::Normal,
                         QColor(255, 255, 255, 190), this, Qt::AlignCenter);
    content()->addWidget(restart_);
    redraw();
    timer_ = scheduler_.periodic(kPollInterval, this, [this] { poll(); });
}

UpdateProgressDialog::~UpdateProgressDialog() {
    // kNoTimer means poll already cancelled the timer, so it is not cancelled a second time.
    if (timer_ != Scheduler::kNoTimer) scheduler_.cancel(timer_);
}

void UpdateProgressDialog::poll() {
    redraw();
    if (!state_.downloading) {
        // Cancelled from inside its own callback, after the redraw that already showed the install
        // state.
        scheduler_.cancel(timer_);
        timer_ = Scheduler::kNoTimer;
    }
}

QString UpdateProgressDialog::byteLine(bool downloading, qint64 received, qint64 total, double progress) {
    // A non-positive total means the size is unknown; the empty result makes redraw hide the byte
    // label. With progress 0.456, the percent part is lround(45.6) = 46%.
    if (!downloading || total <= 0) return {};
    return UpdateService::_formatBytes(received) + QStringLiteral(" / ") + UpdateService::_formatBytes(total) +
           QStringLiteral("  •  ") + QString::number(std::lround(progress * 100.0)) + QLatin1Char('%');
}

void UpdateProgressDialog::redraw() {
    const bool downloading = state_.downloading;
    setIcon(downloading ? updateicons::FileDownload : updateicons::InstallDesktop, kAccent);
    status_->setText(downloading ? QStringLiteral("Descargando actualización...") : QStringLiteral("Instalando..."));
    if (downloading) {
        bar_->setRange(0, kBarSteps);
        // Progress is taken as a fraction in 0..1 and rounded to the nearest of the 1000 steps.
        bar_->setValue(int(std::lround(state_.progress * kBarSteps)));
    } else {
        bar_->setRange(0, 0);  // indeterminate
    }
    const QString line =
        byteLine(downloading, state_.receivedBytes, state_.totalBytes, state_.progress);
    bytes_->setText(line);
    bytes_->setVisible(!line.isEmpty());
    // The restart note appears only in the install phase, when downloading is false.
    restart_->setVisible(!downloading);
}

QString UpdateProgressDialog::statusText() const { return status_->text(); }
// Reports empty whenever the label is hidden, so callers read only what is on screen.
QString UpdateProgressDialog::bytesText() const { return bytes_->isHidden() ? QString() : bytes_->text(); }

}  // namespace kaleidra
