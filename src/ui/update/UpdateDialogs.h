#pragma once

#include "core/common/Scheduler.h"
#include "core/update/UpdatePrompts.h"
#include "ui/style/DialogOverlay.h"

#include <QObject>
#include <QPointer>

namespace kaleidra {

class DialogOverlay;

// The update's dialogs as modal cards over the window of the screen they are
// asked for; a context that is not a widget shows nothing.
class UpdateDialogs final : public QObject, public UpdatePrompts {
    Q_OBJECT
public:
    explicit UpdateDialogs(Scheduler& scheduler, QObject* parent = nullptr);

    void showChangelog(QObject* context, const QString& version, const QStringList& lines,
                       std::function<void()> closed) override;
    void askToUpdate(QObject* context, const QString& latest, std::function<void(bool)> answered) override;
    void showProgress(QObject* context, const UpdateService& service) override;
    void closeProgress() override;
    void showError(QObject* context, const QString& message) override;

    DialogOverlay* progressDialog() const { return progress_; }

private:
    Scheduler& scheduler_;
    QPointer<DialogOverlay> progress_;
};

}  // namespace kaleidra
