#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kaleidra {

class UpdateService;

// The update's dialogs, drawn by the widget layer; the flows stay in UpdateService.
// `context` is the screen the dialog belongs over; with a context that is not a
// visible screen nothing is shown and the dialog counts as closed at once.
class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;

    // "¡Actualización instalada!"; `closed` runs once the player closed it.
    virtual void showChangelog(QObject* context, const QString& version, const QStringList& lines,
                               std::function<void()> closed) = 0;
    // "Actualización disponible"; `answered(true)` for "Actualizar ahora".
    virtual void askToUpdate(QObject* context, const QString& latest, std::function<void(bool accepted)> answered) = 0;
    // The download's progress, read from the service every 100 ms; not closable by the player.
    virtual void showProgress(QObject* context, const UpdateService& service) = 0;
    virtual void closeProgress() = 0;
    // "Error de actualización" with the failure's text.
    virtual void showError(QObject* context, const QString& message) = 0;
};

}  // namespace kaleidra
