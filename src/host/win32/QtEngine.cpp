#include "QtEngine.h"

#include "MonitorDpi.h"
#include "app/ApplicationModule.h"
#include "core/common/ContextCallback.h"
#include "app/GuardedApplication.h"
#include "platform/deeplink/RelayDeepLinkSource.h"

#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kaleidra::host {

QtEngine::QtEngine() = default;

QtEngine::~QtEngine() {
    destroyView();
    application_.reset();
}

void QtEngine::setProject(const EngineProject& project) { project_ = project; }

UINT QtEngine::monitorDpi(HMONITOR monitor) { return systemMonitorDpi(monitor); }

bool QtEngine::createView(int width, int height) {
    // QApplication keeps argc/argv for its whole life: the program name, then the
    // arguments the host converted.
    argvStorage_.clear();
    argvStorage_.push_back("overlay");
    argvStorage_.insert(argvStorage_.end(), project_.entryPointArguments.begin(), project_.entryPointArguments.end());
    argv_.clear();
    for (std::string& argument : argvStorage_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(argvStorage_.size());
    application_ = std::make_unique<GuardedApplication>(argc_, argv_.data());
    QCoreApplication::setApplicationName(QStringLiteral("Kaleidra"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kaleidra"));
    // The host window's life decides the process's: WM_QUIT ends the loop.
    application_->setQuitOnLastWindowClosed(false);

    auto* view = new QWidget(nullptr, Qt::FramelessWindowHint);
    view->setAttribute(Qt::WA_NativeWindow);
    view->resize(width, height);
    view_ = view;

    QStringList arguments;
    for (const std::string& argument : project_.entryPointArguments) arguments << QString::fromStdString(argument);
    // A link opened while the program runs goes to the running copy.
    if (forwardDeepLink(arguments)) std::exit(0);
    if (const auto exitNow = runApplicationModule(arguments, view)) {
        // A second copy, or the settings window's process finishing: end at once.
        std::fflush(nullptr);
        std::exit(*exitNow);
    }
    return view_ && view_->winId() != 0;
}

HWND QtEngine::viewWindow() { return view_ ? reinterpret_cast<HWND>(view_->winId()) : nullptr; }

// Qt must know its window became a child (styles, coordinates, focus): let Qt do the
// re-parenting before the host's own SetParent, which then changes nothing.
void QtEngine::adoptedBy(HWND host) {
    if (!view_) return;
    QWindow* container = QWindow::fromWinId(reinterpret_cast<WId>(host));
    view_->windowHandle()->setParent(container);
    view_->show();
}

// The program's native facilities (deep links, hotkeys, notifications, ...) are made
// by the application module's composition root through the platform factory.
void QtEngine::registerPlugins() {}

void QtEngine::setNextFrameCallback(std::function<void()> callback) { nextFrame_ = std::move(callback); }

// The host window is still hidden, so Windows would not ask for a paint: render the
// first frame off screen (polish, layout, paint), then report it.
void QtEngine::forceRedraw() {
    if (!view_) return;
    (void)view_->grab();
    callLater(view_.data(), [this] {
        if (auto callback = std::exchange(nextFrame_, nullptr)) callback();
    });
}

// Qt handles the messages of its own (child) window; the host's are not its business.
std::optional<LRESULT> QtEngine::handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) { return std::nullopt; }

// Qt has no call to re-read the installed fonts; a font installed while the program
// runs is picked up at the next start.
void QtEngine::reloadSystemFonts() {}

// Qt and the application module print through the C runtime's stderr, which the
// host has just re-opened on the console.
void QtEngine::resyncOutputStreams() {}

void QtEngine::destroyView() {
    nextFrame_ = nullptr;
    delete view_.data();
}

// Qt's loop is the same GetMessageW/DispatchMessageW loop, and it ends on WM_QUIT; it
// also runs what Qt defers to its own loop (deleteLater, queued calls).
int QtEngine::runMessageLoop() { return application_ ? QApplication::exec() : runWin32MessageLoop(); }

}  // namespace kaleidra::host
