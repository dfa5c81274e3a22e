#pragma once

#include "ui/style/Buttons.h"
#include "ui/style/NetworkImage.h"
#include "ui/style/RoundedPanel.h"

#include <QComboBox>
#include <QLabel>

namespace kaleidra {

class ImageLoader;

// Pieces shared by the login page's views.
namespace login {

// The eight teams, in the order offered; the label is also what "auth" sends.
const QStringList& teamLabels();

// A rounded panel in the theme's background colour.
RoundedPanel* makePanel(int width, QWidget* parent);

// The circular avatar of the signed-in user.
NetworkImage* makeAvatar(ImageLoader* images, int side, QWidget* parent);

// The drop-down "Equipo" with the eight teams and nothing chosen.
QComboBox* makeTeamDropdown(QWidget* parent);

// "Ayuda", "Info Legal" and the version line under a panel.
struct Footer {
    QWidget* widget = nullptr;
    Button* help = nullptr;
    Button* legal = nullptr;
    QLabel* version = nullptr;
};
Footer makeFooter(QWidget* parent);

}  // namespace login
}  // namespace kaleidra
