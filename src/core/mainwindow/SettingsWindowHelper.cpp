/*
 * Opens the settings window, or brings the one already open to the front. open() queues its
 * caller's callback. The first open of a batch either shows the remembered window, if it is still
 * among the sub-windows, or starts the audio service and waits for the first device listing, at
 * most kDeviceWait. It then creates a new window whose argument carries the devices and the saved
 * choices. Every path ends in finish(), which clears the opening flag and runs all queued
 * callbacks, so opens made in the meantime share one result.
 */
#include "SettingsWindowHelper.h"

#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/ipc/MultiWindow.h"
#include "core/ipc/WindowController.h"
#include "core/settings/SettingsService.h"
#include "core/voice/AudioService.h"

#include <memory>

namespace kaleidra {

SettingsWindowHelper::SettingsWindowHelper(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Cancels the device wait if one is still pending.
SettingsWindowHelper::~SettingsWindowHelper() { services_.scheduler.cancel(deviceWait_); }

void SettingsWindowHelper::open(QObject* context, std::function<void()> done) {
    waiting_.emplace_back(context, std::move(done));
    // A call made while opening only adds its callback; finish() of the running open will run it.
    if (opening_) return;

    // A remembered id is used only while the window list still holds it; otherwise it is dropped
    // and a new window is made.
    if (openedOnce_ && windowId_) {
        if (services_.windows.getAllSubWindowIds().contains(*windowId_)) {
            klog(QStringLiteral("[Settings] Window already open, focusing it"));
            opening_ = true;
            WindowController(services_.channel, *windowId_).show(this, [this](WindowCallOutcome) { finish(); });
            return;
        }
        klog(QStringLiteral("[Settings] State was stale (window not found), resetting"));
        windowId_.reset();
    }
    openedOnce_ = true;
    opening_ = true;
    services_.audio.initialize();
    whenDevicesListed([this] { createWindow(); });
}

void SettingsWindowHelper::whenDevicesListed(std::function<void()> next) {
    // When devices were listed at least once already, next runs at once, inside this call.
    if (services_.audio.enumerationCount() > 0) return next();
    // Waits for the first enumeration, or goes on without devices after kDeviceWait.
    auto once = std::make_shared<std::function<void()>>(std::move(next));
    auto proceed = [this, once] {
        devicesListed_.cancel();
        services_.scheduler.cancel(deviceWait_);
        deviceWait_ = Scheduler::kNoTimer;
        if (auto step = std::exchange(*once, nullptr)) step();
    };
    devicesListed_ = services_.audio.listen(this, proceed);
    deviceWait_ = services_.scheduler.singleShot(kDeviceWait, this, proceed);
}

void SettingsWindowHelper::createWindow() {
    const QSize primary = services_.primaryDisplaySize ? services_.primaryDisplaySize() : QSize();
    const QString argument = windowArgument(services_.audio.getInputDevices(), services_.audio.getOutputDevices(),
                                            services_.settings.getSelectedMicDeviceId(),
                                            services_.settings.getSelectedOutputDeviceId());
    QString withSupport = argument;
    // Shortcuts count as available when no check was given.
    const bool noShortcuts = services_.shortcutsAvailable && !services_.shortcutsAvailable();
    // Lists read here only when the reading worked: otherwise the settings window reads
    // them itself and shows them (or why it cannot) when they come.
    const bool listed = services_.audio.enumerationCount() > 0 &&
                        services_.audio.lastStatus() == DeviceEnumeration::Status::Ok;
    // The argument is parsed back only when something must change; windowArgument always yields an
    // object, so the dereferences hold.
    if (noShortcuts || !listed) {
        auto object = json::parseObject(json::toStd(argument));
        if (noShortcuts) (*object)["globalShortcuts"] = false;
        // Example: with no shortcuts and a failed listing, the window gets "globalShortcuts":
        // false and no device arrays.
        if (!listed) object->erase("inputDevices"), object->erase("outputDevices");
        withSupport = json::fromStd(json::dump(*object));
    }
    windowId_ = services_.windows.createWindow(withSupport);
    // A failed creation still calls finish(), so every waiting callback runs.
    if (!windowId_) {
        klog(QStringLiteral("[Settings] Failed to open settings window"));
        return finish();
    }
    WindowController controller(services_.channel, *windowId_);
    // Frame and title are sent without waiting for an answer; only the completion of show calls
    // finish().
    controller.setFrame(centredFrame(primary), this);
    controller.setTitle(QStringLiteral("Configuración - Overlay"), this);
    controller.show(this, [this](WindowCallOutcome) { finish(); });
}

void SettingsWindowHelper::finish() {
    opening_ = false;
    // The queue is moved out before the callbacks run, so a callback that calls open() again
    // starts a new batch instead of being run by this loop.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& done : waiting) done();
}

QString SettingsWindowHelper::windowArgument(const QList<AudioInputDevice>& inputs,
                                             const QList<AudioOutputDevice>& outputs,
                                             const std::optional<QString>& savedInputId,
                                             const std::optional<QString>& savedOutputId) {
    auto list = [](const QList<AudioDevice>& devices) {
        json::OrderedJson array = json::OrderedJson::array();
        for (const AudioDevice& device : devices) array.push_back(device.toJson());
        return array;
    };
    auto optionalText = [](const std::optional<QString>& text) {
        // A nullopt saved id becomes JSON null, so both saved-id keys are always present.
        return text ? json::OrderedJson(json::toStd(*text)) : json::OrderedJson();
    };
    json::OrderedJson object;
    object["type"] = "settings";
    object["inputDevices"] = list(inputs);
    object["outputDevices"] = list(outputs);
    object["savedInputId"] = optionalText(savedInputId);
    object["savedOutputId"] = optionalText(savedOutputId);
    return json::fromStd(json::dump(object));
}

QRect SettingsWindowHelper::centredFrame(const QSize& primary) {
    // Example: on a 1920 x 1080 display the frame is 480 x 700 at (720, 190).
    return QRect(QPoint((primary.width() - kWindowSize.width()) / 2, (primary.height() - kWindowSize.height()) / 2),
                 kWindowSize);
}

}  // namespace kaleidra
