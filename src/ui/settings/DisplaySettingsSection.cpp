/*
 * Builds a fixed information panel: a heading, then a box holding a monitor icon beside a bold
 * title and a muted description of the multi-monitor overlay mode. Nothing is connected or updated
 * after construction, so the panel never changes while it is shown.
 */
#include "DisplaySettingsSection.h"

#include "SectionParts.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kaleidra {

DisplaySettingsSection::DisplaySettingsSection(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(settingsui::heading(QStringLiteral("Pantalla"), this));

    auto* box = new settingsui::Box(this);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* icon = settingsui::iconLabel(Icon::Monitor, 28, box);
    icon->setForegroundRole(QPalette::Highlight);
    icon->setAccessibleName(QStringLiteral("Monitor"));
    // Top alignment keeps the icon level with the title when the description wraps onto several
    // lines.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(makeThemedLabel(QStringLiteral("Modo Multi-Monitor Activo"), 10.5, QFont::Bold,
                                     QPalette::WindowText, box));
    texts->addWidget(makeThemedLabel(QStringLiteral("El overlay ahora funciona en todas las pantallas "
                                                    "simultáneamente. Puedes arrastrarlo libremente entre monitores."),
                                     9.5, QFont::Normal, QPalette::PlaceholderText, box));
    // Stretch 1 gives the text column all the spare width, leaving the icon at its fixed size.
    row->addLayout(texts, 1);
    box->content()->addLayout(row);
    layout->addWidget(box);
}

}  // namespace kaleidra
