/*
 * Builds the appearance section's two in-window dialogs from a shared card, which is a rounded
 * Base-filled panel with a bold title, plus a button row aligned to the right. Each function fills
 * the card, then hands the panel to DialogOverlay::open. Cancel closes the overlay directly. The
 * action button runs the caller's callback in a lambda whose context is the overlay. A QPointer
 * guard lets that lambda skip the close if the overlay is already gone. The deletion dialog runs
 * its callback and then closes; the import dialog copies the text, closes, and then runs its
 * callback.
 */
#include "ThemeDialogs.h"

#include "ui/style/Buttons.h"
#include "ui/style/DialogOverlay.h"
#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"
#include "ui/style/RoundedPanel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace kaleidra {

namespace {

struct Card {
    RoundedPanel* panel;
    QVBoxLayout* layout;
};

// The panel is created without a parent; DialogOverlay::open places it later.
Card card(const QString& title) {
    auto* panel = new RoundedPanel();
    panel->setFillRole(QPalette::Base);
    panel->setRadius(12);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    layout->addWidget(makeThemedLabel(title, 13, QFont::Bold, QPalette::WindowText, panel));
    return {panel, layout};
}

// The leading stretch pushes every button added afterwards to the right, in the order they are
// added.
QHBoxLayout* buttonRow(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->setSpacing(8);
    layout->addLayout(row);
    return row;
}

}  // namespace

DialogOverlay* openThemeDeletion(QWidget* anchor, const QString& themeName, std::function<void()> confirmed) {
    Card c = card(QStringLiteral("Eliminar Tema"));
    c.layout->addWidget(makeThemedLabel(QStringLiteral("¿Seguro que quieres eliminar '") + themeName +
                                            QStringLiteral("'?"),
                                        10.5, QFont::Normal, QPalette::WindowText, c.panel));
    QHBoxLayout* row = buttonRow(c.layout);
    auto* cancel = Button::textButton(QStringLiteral("Cancelar"), std::nullopt, c.panel);
    auto* remove = Button::textButton(QStringLiteral("Eliminar"), std::nullopt, c.panel);
    // The destructive button has a transparent fill and red text.
    remove->setColors(Qt::transparent, QColor(0xFFEF5350));
    row->addWidget(cancel);
    row->addWidget(remove);
    DialogOverlay* overlay = DialogOverlay::open(anchor, c.panel, QSize(360, 200));
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, overlay, &QWidget::close);
    // The callback is moved into the lambda and skipped if empty. The close happens only while the
    // guard still points at the overlay.
    QObject::connect(remove, &QPushButton::clicked, overlay, [guard, confirmed = std::move(confirmed)] {
        if (confirmed) confirmed();
        if (guard) guard->close();
    });
    return overlay;
}

DialogOverlay* openThemeImport(QWidget* anchor, std::function<void(const QString&)> import) {
    Card c = card(QStringLiteral("Importar Tema"));
    c.layout->addWidget(makeThemedLabel(QStringLiteral("Pega el JSON del tema aquí:"), 10, QFont::Normal,
                                        QPalette::WindowText, c.panel));
    auto* field = new QPlainTextEdit(c.panel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9.5);
    field->setFont(mono);
    field->setAccessibleName(QStringLiteral("JSON del tema"));
    field->setTabChangesFocus(true);
    const int lines = 8;
    // Sizes the field for eight lines of the monospace font plus the document margins and the
    // frame. For example, a line spacing of 15, a margin of 4 and a frame of 1 give 120 + 8 + 2 =
    // 130 px.
    field->setFixedHeight(QFontMetrics(mono).lineSpacing() * lines + 2 * int(field->document()->documentMargin()) +
                          2 * field->frameWidth());
    c.layout->addWidget(field);
    QHBoxLayout* row = buttonRow(c.layout);
    auto* cancel = Button::textButton(QStringLiteral("Cancelar"), std::nullopt, c.panel);
    auto* importButton = Button::filled(QStringLiteral("Importar"), Icon::Upload, c.panel);
    row->addWidget(cancel);
    row->addWidget(importButton);
    DialogOverlay* overlay = DialogOverlay::open(anchor, c.panel, QSize(420, 360));
    // Focus is set after the overlay opens, so typing goes straight into the field.
    field->setFocus();
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, overlay, &QWidget::close);
    // The text is copied before the dialog closes, so the import callback works from its own copy
    // rather than from the field.
    QObject::connect(importButton, &QPushButton::clicked, overlay, [guard, field, import = std::move(import)] {
        const QString text = field->toPlainText();
        if (guard) guard->close();
        if (import) import(text);
    });
    return overlay;
}

}  // namespace kaleidra
