#pragma once

#include <QWidget>

namespace kaleidra {

// Display: says that the overlay spans every monitor. No controls.
class DisplaySettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit DisplaySettingsSection(QWidget* parent = nullptr);
};

}  // namespace kaleidra
