/*
 * Builds one of two centred waiting views, chosen by mode: for Checking, a white spinner over
 * "Comprobando sesión..."; for the browser wait, a dark rounded panel with a spinner, two lines of
 * text and a "Reintentar" button. Only the waiting view can emit retryClicked.
 */
#include "LoginStatusView.h"

#include "LoginWidgets.h"
#include "ui/style/InfoBox.h"
#include "ui/style/Spinner.h"

#include <QVBoxLayout>

namespace kaleidra {

LoginStatusView::LoginStatusView(Mode mode, QWidget* parent) : QWidget(parent) {
    auto* centre = new QVBoxLayout(this);
    centre->setAlignment(Qt::AlignCenter);
    // The checking view returns here, so it has no panel and no retry button.
    if (mode == Mode::Checking) {
        setObjectName(QStringLiteral("checkingView"));
        auto* spinner = new Spinner(this, 40);
        spinner->setColor(Qt::white);
        centre->addWidget(spinner, 0, Qt::AlignHCenter);
        centre->addSpacing(16);
        auto* text = makeLabel(QStringLiteral("Comprobando sesión..."), 12, QFont::Medium, Qt::white, this,
                               Qt::AlignCenter);
        // Word wrap is turned off so the status stays on one line.
        text->setWordWrap(false);
        centre->addWidget(text);
        return;
    }
    setObjectName(QStringLiteral("waitingView"));
    auto* panel = new RoundedPanel(this);
    // Fixed near-opaque dark fill with alpha 235, not taken from the palette as makePanel's fill
    // is.
    panel->setFill(QColor(0x12, 0x12, 0x12, 235));
    panel->setRadius(16);
    panel->setFixedWidth(420);
    panel->setShadow(32, QColor(0, 0, 0, 150), {0, 8});
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(12);
    auto* spinner = new Spinner(panel, 40);
    spinner->setColor(Qt::white);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(makeLabel(QStringLiteral("Esperando autenticación..."), 14, QFont::Bold, Qt::white, panel,
                                Qt::AlignCenter));
    column->addWidget(makeLabel(QStringLiteral("Completa el inicio de sesión en tu navegador"), 10.5, QFont::Normal,
                                QColor(255, 255, 255, 179), panel, Qt::AlignCenter));
    auto* retry = Button::textButton(QStringLiteral("Reintentar"), Icon::Refresh, panel);
    retry->setColors(Qt::transparent, Qt::white);
    // The button's click is forwarded as the view's own signal for the page to route to the flow.
    connect(retry, &QPushButton::clicked, this, &LoginStatusView::retryClicked);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    centre->addWidget(panel, 0, Qt::AlignCenter);
}

}  // namespace kaleidra
