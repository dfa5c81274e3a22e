/*
 * Factory functions for the widgets the login views share: the team list, a themed rounded panel,
 * a circular avatar, the team drop-down and the footer. Each builds new widgets under the given
 * parent and hands them back configured; Footer returns the button and label pointers so the
 * calling view can connect the clicks and later set the version text.
 */
#include "LoginWidgets.h"

#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kaleidra::login {

const QStringList& teamLabels() {
    // A function-local static, built once on first call; the drop-down lists the teams in this
    // order.
    static const QStringList labels = {QStringLiteral("CNP"),      QStringLiteral("GC"),  QStringLiteral("PL"),
                                       QStringLiteral("Bomberos"), QStringLiteral("061"), QStringLiteral("PC"),
                                       QStringLiteral("DT"),       QStringLiteral("Civil")};
    return labels;
}

RoundedPanel* makePanel(int width, QWidget* parent) {
    auto* panel = new RoundedPanel(parent);
    panel->setFixedWidth(width);
    // The fill comes from the palette's Window role at alpha 235, so it follows the theme.
    panel->setFillRole(QPalette::Window, 235);
    panel->setBorder(QColor(255, 255, 255, 20), 1);
    panel->setRadius(16);
    panel->setShadow(32, QColor(0, 0, 0, 150), {0, 8});
    return panel;
}

NetworkImage* makeAvatar(ImageLoader* images, int side, QWidget* parent) {
    auto* avatar = new NetworkImage(images, parent);
    avatar->setFixedSize(side, side);
    avatar->setCircular(true);
    // The person icon shows in the avatar while it has no picture.
    avatar->setFallbackIcon(Icon::Person, QColor(255, 255, 255, 200));
    return avatar;
}

QComboBox* makeTeamDropdown(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(QStringLiteral("Equipo"));
    box->setPlaceholderText(QStringLiteral("Equipo"));
    box->addItems(teamLabels());
    // Index -1 leaves nothing chosen, so the "Equipo" placeholder shows until a team is picked.
    box->setCurrentIndex(-1);
    box->setMinimumHeight(40);
    box->setFont(Fonts::ui(10.5));
    return box;
}

Footer makeFooter(QWidget* parent) {
    Footer footer;
    footer.widget = new QWidget(parent);
    auto* column = new QVBoxLayout(footer.widget);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout();
    // A stretch on each side centres the two buttons in the row.
    row->addStretch(1);
    footer.help = Button::textButton(QStringLiteral("Ayuda"), Icon::HelpOutline, footer.widget);
    footer.legal = Button::textButton(QStringLiteral("Info Legal"), Icon::Gavel, footer.widget);
    for (Button* b : {footer.help, footer.legal}) {
        b->setRoles(QPalette::Window, QPalette::PlaceholderText);
        b->setPointSize(9.5, QFont::Medium);
        b->setIconPixelSize(16);
        row->addWidget(b);
    }
    row->addStretch(1);
    column->addLayout(row);
    // Empty at first; the views fill it through setVersionLine.
    footer.version =
        makeThemedLabel(QString(), 8.5, QFont::Normal, QPalette::PlaceholderText, footer.widget, Qt::AlignCenter);
    footer.version->setObjectName(QStringLiteral("versionLine"));
    column->addWidget(footer.version);
    return footer;
}

}  // namespace kaleidra::login
