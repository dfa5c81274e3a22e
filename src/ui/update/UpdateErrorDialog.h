#pragma once

#include "UpdateCard.h"

namespace kaleidra {

// "Error de actualización" with the failure's text, closed by "Cerrar" or a click outside it.
class UpdateErrorDialog : public UpdateCard {
    Q_OBJECT
public:
    static constexpr QSize kMaxSize{440, 300};

    explicit UpdateErrorDialog(const QString& message, QWidget* parent = nullptr);
};

}  // namespace kaleidra
