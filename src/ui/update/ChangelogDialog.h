#pragma once

#include "UpdateCard.h"

#include <QStringList>

namespace kaleidra {

// "¡Actualización instalada!": the running version and what is new in it, closed
// by "¡Entendido!" or a click outside it.
class ChangelogDialog : public UpdateCard {
    Q_OBJECT
public:
    static constexpr QSize kContentSize{400, 300};

    ChangelogDialog(const QString& version, const QStringList& lines, QWidget* parent = nullptr);

    DialogOverlay* openOver(QWidget* anchor);
};

}  // namespace kaleidra
