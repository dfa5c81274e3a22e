#pragma once

#include "InfoDialog.h"

namespace kaleidra {

// "¿Cómo funciona Kaleidra?": what the program does, section by section.
class HelpDialog : public InfoDialog {
    Q_OBJECT
public:
    explicit HelpDialog(const QString& supportEmail, QWidget* parent = nullptr);

    // The sections in order: heading, paragraph.
    static QList<QPair<QString, QString>> sections(const QString& supportEmail);
};

}  // namespace kaleidra
