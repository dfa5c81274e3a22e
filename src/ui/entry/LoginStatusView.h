#pragma once

#include <QWidget>

namespace kaleidra {

// The login page's two waiting views: "Comprobando sesión..." while the session
// and block checks run, and the browser sign-in's "Esperando autenticación...".
class LoginStatusView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Checking, WaitingForBrowser };
    explicit LoginStatusView(Mode mode, QWidget* parent = nullptr);

signals:
    // "Reintentar" of the waiting view.
    void retryClicked();
};

}  // namespace kaleidra
