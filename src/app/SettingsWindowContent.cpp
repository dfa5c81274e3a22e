#include "SettingsWindowContent.h"

#include "CompositionRoot.h"
#include "SettingsWindowArguments.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

void HostWindowSurface::show() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HostWindowSurface::setFrame(const QRect& frame) {
    if (!window_) return;
    window_->resize(frame.size());
    window_->move(frame.topLeft());
}

void HostWindowSurface::setTitle(const QString& title) {
    if (window_) window_->setWindowTitle(title);
}

void buildSettingsWindowContent(QWidget* window, WindowChannel& channel, const SettingsWindowArguments& arguments,
                                CompositionRoot& root) {
    Q_UNUSED(channel);
    Q_UNUSED(root);
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(QStringLiteral("Ajustes (ventana %1)").arg(arguments.windowId), window);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    layout->addWidget(label);
}

}  // namespace kaleidra
