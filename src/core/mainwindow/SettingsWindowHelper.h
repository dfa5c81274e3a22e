#pragma once

#include "core/common/ContextCallback.h"
#include "core/common/EventSource.h"
#include "core/common/Scheduler.h"
#include "core/ipc/WindowChannel.h"
#include "core/voice/AudioDevice.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

namespace kaleidra {

class AudioService;
class MultiWindow;
class SettingsService;

// Opens the settings window from the main window, or brings the open one to the
// front. It remembers the window it opened; a window closed since is noticed on
// the next open (it is no longer among the open windows) and a new one is started.
class SettingsWindowHelper : public QObject {
    Q_OBJECT
public:
    struct Services {
        MultiWindow& windows;
        WindowChannel& channel;
        AudioService& audio;
        SettingsService& settings;
        Scheduler& scheduler;
        // The primary display's size in logical pixels.
        std::function<QSize()> primaryDisplaySize;
        // Whether this desktop delivers global shortcuts (none: taken as yes).
        std::function<bool()> shortcutsAvailable = {};
    };
    static constexpr QSize kWindowSize{480, 700};
    // The first device enumeration is waited for at most this long.
    static constexpr Scheduler::Duration kDeviceWait{5000};

    explicit SettingsWindowHelper(Services services, QObject* parent = nullptr);
    ~SettingsWindowHelper() override;

    // `done` runs once the window was asked to show (or opening failed), on `context`.
    // A second open while one is under way joins it.
    void open(QObject* context, std::function<void()> done);

    // The window-creation argument: {"type","inputDevices","outputDevices","savedInputId","savedOutputId"},
    // and "globalShortcuts": false where this desktop has none (so the window says so).
    static QString windowArgument(const QList<AudioInputDevice>& inputs, const QList<AudioOutputDevice>& outputs,
                                  const std::optional<QString>& savedInputId,
                                  const std::optional<QString>& savedOutputId);
    // 480 x 700 centred on a display of `primary` size.
    static QRect centredFrame(const QSize& primary);

private:
    void whenDevicesListed(std::function<void()> next);
    void createWindow();
    void finish();

    Services services_;
    bool openedOnce_ = false;
    std::optional<WindowId> windowId_;
    bool opening_ = false;
    std::vector<ContextCallback<>> waiting_;
    Subscription devicesListed_;
    Scheduler::TimerId deviceWait_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra
