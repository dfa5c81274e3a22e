/*
 * Opens the update dialogs over the widget given as context and connects each overlay's closed
 * signal back to the caller's callback. When the context is not a widget, showChangelog and
 * askToUpdate still reach their callback through callLater, with askToUpdate answering false,
 * while showProgress and showError do nothing. Only one progress overlay is tracked, in progress_.
 * Each showProgress replaces it and closeProgress closes it.
 */
#include "UpdateDialogs.h"

#include "ChangelogDialog.h"
#include "UpdateDialog.h"
#include "UpdateErrorDialog.h"
#include "UpdateProgressDialog.h"

#include "core/common/ContextCallback.h"
#include "core/update/UpdateService.h"
#include "ui/style/DialogOverlay.h"


#include <memory>

namespace kaleidra {

namespace {

// A null or non-widget context gives nullptr.
QWidget* anchorOf(QObject* context) { return qobject_cast<QWidget*>(context); }

}  // namespace

UpdateDialogs::UpdateDialogs(Scheduler& scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler) {}

void UpdateDialogs::showChangelog(QObject* context, const QString& version, const QStringList& lines,
                                  std::function<void()> closed) {
    QWidget* anchor = anchorOf(context);
    if (!anchor) return callLater(this, std::move(closed));
    // The card has no parent here; openOver hands it to the overlay.
    DialogOverlay* overlay = (new ChangelogDialog(version, lines))->openOver(anchor);
    // closed may be empty, so it is checked before the call.
    connect(overlay, &DialogOverlay::closed, this, [closed = std::move(closed)] {
        if (closed) closed();
    });
}

void UpdateDialogs::askToUpdate(QObject* context, const QString& latest, std::function<void(bool)> answered) {
    QWidget* anchor = anchorOf(context);
    // Unlike closed above, answered is called without a check, so it must not be empty.
    if (!anchor) return callLater(this, [answered] { answered(false); });
    auto* card = new UpdateDialog(latest);
    DialogOverlay* overlay = card->openOver(anchor, UpdateDialog::kMaxSize);
    // One answer: a button's, or "no" for a click outside or Escape.
    auto answer = std::make_shared<std::optional<bool>>();
    connect(card, &UpdateDialog::answered, this, [answer](bool accepted) { *answer = accepted; });
    connect(overlay, &DialogOverlay::closed, this, [answer, answered = std::move(answered)] {
        // No value means the overlay closed without a button press, which counts as no.
        answered(answer->value_or(false));
    });
}

void UpdateDialogs::showProgress(QObject* context, const UpdateService& service) {
    QWidget* anchor = anchorOf(context);
    if (!anchor) return;
    // Any earlier progress overlay is closed first, so at most one is tracked.
    closeProgress();
    progress_ = (new UpdateProgressDialog(service.downloadState(), scheduler_))->openOver(anchor, UpdateProgressDialog::kMaxSize);
    // Only the progress overlay is made non-dismissible, so it closes only through closeProgress.
    progress_->setDismissible(false);
}

void UpdateDialogs::closeProgress() {
    if (progress_) progress_->close();
    progress_ = nullptr;
}

void UpdateDialogs::showError(QObject* context, const QString& message) {
    QWidget* anchor = anchorOf(context);
    // The error overlay is not tracked; it closes on its own terms.
    if (!anchor) return;
    (new UpdateErrorDialog(message))->openOver(anchor, UpdateErrorDialog::kMaxSize);
}

}  // namespace kaleidra
