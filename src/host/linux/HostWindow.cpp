#include "HostWindow.h"

#include <QGuiApplication>
#include <QPainter>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ctime>

namespace kaleidra {

HostWindow::HostWindow(const QElapsedTimer& sinceProcessStart) : sinceProcessStart_(sinceProcessStart) {
    setWindowTitle(QStringLiteral("tessarine"));
    // Logical pixels: Qt scales them for the monitor's device pixel ratio.
    setGeometry(10, 10, 1280, 720);
}

void HostWindow::showWhenFirstFrameReady() {
    winId();  // creates the native window so the class hint is set before mapping
    applyClassHint();
    // Render the first frame off screen (polish, layout, paint), then map the window.
    (void)grab();
    if (!isVisible()) show();
}

void HostWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!firstFramePainted_ && isVisible()) {
        firstFramePainted_ = true;
        if (qEnvironmentVariableIsSet("KALEIDRA_REPORT_FIRST_FRAME")) {
            std::fprintf(stderr, "first-frame-ms %lld\n", static_cast<long long>(sinceProcessStart_.elapsed()));
            // The clock itself, for a caller that timed the process from before it started.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "first-frame-clock-ns %lld\n",
                         static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
            std::fflush(stderr);
        }
    }
}

void HostWindow::applyClassHint() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    XClassHint hint;
    QByteArray name = QByteArrayLiteral("overlay");
    QByteArray windowClass(kWindowClass);
    hint.res_name = name.data();
    hint.res_class = windowClass.data();
    XSetClassHint(display, static_cast<Window>(winId()), &hint);
    XFlush(display);
}

}  // namespace kaleidra
