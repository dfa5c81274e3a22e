#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace kaleidra {

class CompositionRoot;
class NavigatorChatHost;
class WindowSurface;
struct SettingsWindowArguments;

// Decides which window this process is (main overlay or settings window), keeps a
// second copy of the main window from running, and starts the main window's
// services in order before handing over to the application root.
class StartupSequence : public QObject {
    Q_OBJECT
public:
    StartupSequence(CompositionRoot& root, QWidget* hostWindow, QObject* parent = nullptr);
    ~StartupSequence() override;

    // Returns an exit code when the process must end now, nullopt to run the event loop.
    std::optional<int> realMain(const QStringList& args);

private:
    void runSettingsWindow(const SettingsWindowArguments& arguments);
    void initErrorReporting();
    void startMainWindow();
    void prepareMainWindow();
    // The overlay objects, their 4 s watchdog and the support check.
    void startOverlay();
    void runApplicationRoot();

    CompositionRoot& root_;
    QPointer<QWidget> hostWindow_;
    std::unique_ptr<NavigatorChatHost> chatHost_;
    std::unique_ptr<WindowSurface> windowSurface_;
};

}  // namespace kaleidra
