#pragma once

#include "HostEngine.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QApplication;

namespace kaleidra::host {

// The UI engine of the Windows program: Qt running the application module. Its
// view is a native Qt widget that becomes the host window's child, so the host
// window stays the one top-level window that the overlay code restyles.
class QtEngine final : public HostEngine {
public:
    QtEngine();
    ~QtEngine() override;

    void setProject(const EngineProject& project) override;
    UINT monitorDpi(HMONITOR monitor) override;
    bool createView(int width, int height) override;
    HWND viewWindow() override;
    void adoptedBy(HWND host) override;
    void registerPlugins() override;
    void setNextFrameCallback(std::function<void()> callback) override;
    void forceRedraw() override;
    std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void reloadSystemFonts() override;
    void resyncOutputStreams() override;
    void destroyView() override;
    int runMessageLoop() override;

private:
    EngineProject project_;
    std::vector<std::string> argvStorage_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<QApplication> application_;
    QPointer<QWidget> view_;
    std::function<void()> nextFrame_;
};

}  // namespace kaleidra::host
