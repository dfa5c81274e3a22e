/*
 * Implements the platform audio interface on WinMM. numberedDevices reads the name lists through
 * WindowsAudioService. enumerateNow turns those lists into MediaDevice entries whose id is the
 * name, and enumerateDevices delivers that result later through a context callback. The microphone
 * test is a loopback over WinmmMicrophoneMonitor, and device changes are not watched.
 */
#include "WinmmAudioSystem.h"

#include "WindowsAudioService.h"
#include "WinmmMicrophoneMonitor.h"
#include "core/common/ContextCallback.h"

#include <QPointer>

namespace kaleidra {

namespace {

QStringList toQt(const std::vector<std::wstring>& names) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(names.size()));
    for (const std::wstring& name : names) out.append(QString::fromStdWString(name));
    return out;
}

class WinmmLoopback final : public MicLoopback {
public:
    // The monitor's log callback keeps only the latest line, and open and poll hand that line back
    // as the error text.
    explicit WinmmLoopback(const win32::WinmmApi& api)
        : monitor_(api, [this](const std::string& line) { lastError_ = QString::fromStdString(line); }) {}

    bool open(std::uint32_t input, std::uint32_t output, QString* error) override {
        lastError_.clear();
        if (monitor_.start(input, output)) return true;
        if (error) *error = lastError_;
        return false;
    }

    std::optional<QString> poll(const BlockSink& block) override {
        if (!monitor_.isRunning()) return QStringLiteral("the microphone test is not running");
        monitor_.processBuffers([&](const char* data, unsigned length) { block(data, static_cast<int>(length)); });
        // If the monitor is no longer running after processing, the last logged line is returned.
        // nullopt means the test is still running.
        if (!monitor_.isRunning()) return lastError_;
        return std::nullopt;
    }

    void close() override { monitor_.stop(); }

private:
    win32::WinmmMicrophoneMonitor monitor_;
    QString lastError_;
};

}  // namespace

WinmmAudioSystem::WinmmAudioSystem(QObject* parent) : QObject(parent), api_(win32::WinmmApi::bindSystem()) {}

DeviceEnumeration WinmmAudioSystem::enumerateNow() {
    DeviceEnumeration out;
    const NumberedDevices numbered = numberedDevices();
    if (!numbered.error.isEmpty()) {
        out.status = DeviceEnumeration::Status::Unavailable;
        out.error = numbered.error;
        return out;
    }
    // WinMM does not say which device is the system's default (the mapper is).
    for (const QString& name : numbered.inputs) out.devices.append(MediaDevice{name, name, QLatin1String(kAudioInputKind), false});
    for (const QString& name : numbered.outputs) out.devices.append(MediaDevice{name, name, QLatin1String(kAudioOutputKind), false});
    return out;
}

void WinmmAudioSystem::enumerateDevices(QObject* context, EnumerationDone done) {
    QPointer<WinmmAudioSystem> self(this);
    ContextCallback<>(context, [self, done] {
        // The QPointer check means done is never called once this object is destroyed.
        if (self) done(self->enumerateNow());
    }).later();
}

// Returns an empty subscription, and changed is never called.
Subscription WinmmAudioSystem::watchDevices(QObject*, std::function<void()>) { return {}; }

AudioSystem::NumberedDevices WinmmAudioSystem::numberedDevices() {
    NumberedDevices out;
    // Only the count functions are checked here. Missing capability functions give empty lists,
    // not an error.
    if (!api_.waveInGetNumDevs || !api_.waveOutGetNumDevs) {
        out.error = QStringLiteral("winmm.dll is not available");
        return out;
    }
    const win32::WindowsAudioService service(api_);
    out.inputs = toQt(service.getInputDevices());
    out.outputs = toQt(service.getOutputDevices());
    return out;
}

std::unique_ptr<MicLoopback> WinmmAudioSystem::createLoopback() { return std::make_unique<WinmmLoopback>(api_); }

}  // namespace kaleidra
