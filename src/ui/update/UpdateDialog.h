#pragma once

#include "UpdateCard.h"

namespace kaleidra {

// "Actualización disponible": "Más tarde" or a click outside answers no,
// "Actualizar ahora" answers yes.
class UpdateDialog : public UpdateCard {
    Q_OBJECT
public:
    static constexpr QSize kMaxSize{440, 260};

    explicit UpdateDialog(const QString& latest, QWidget* parent = nullptr);

signals:
    void answered(bool accepted);
};

}  // namespace kaleidra
