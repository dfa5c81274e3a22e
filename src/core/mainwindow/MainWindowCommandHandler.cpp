/*
 * Answers the settings window's commands on the main window's side. install() makes handle() the
 * channel's method handler, and handle() picks a command by its method name. Each command parses
 * its JSON argument, calls the matching service, and turns any exception into a log line plus a
 * "false" reply or an empty one. The microphone test and the connection check keep state between
 * calls: the asking window is stored so level and progress lines can be sent back to it through
 * the channel. A counter of microphone-test starts separates stale level callbacks from the
 * current test.
 */
#include "MainWindowCommandHandler.h"

#include "core/chat/SettingsChangedNotifier.h"
#include "core/common/JsonRead.h"
#include "core/common/Logger.h"
#include "core/overlay/KeybindService.h"
#include "core/selftest/SelfTestProgress.h"
#include "core/settings/SettingsService.h"
#include "core/theme/ThemeService.h"
#include "core/voice/MicTestSession.h"

#include <QPointer>

#include <stdexcept>

namespace kaleidra {

namespace {
// Results travel as text, so a command that worked answers the string "true" and one that failed
// answers "false".
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// The argument readers and checks below throw this, and every command catches std::exception, so
// these errors end as a log line and never leave the handler.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the argument as a JSON object; an array, a number or broken text raises CommandError,
// whose message the command's catch logs.
json::Json decodeObject(const QString& argument) {
    auto object = json::parseObject(json::toStd(argument));
    if (!object) throw CommandError("FormatException: argument is not a JSON object");
    return std::move(*object);
}

// A member that must be text or null (absent counts as null).
std::optional<QString> textOrNull(const json::Json& object, const char* name) {
    // Example: {"type": 3} throws "type error: type is not a String", while {} or {"type": null}
    // gives nullopt.
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw CommandError(std::string("type error: ") + name + " is not a String");
    return json::fromStd(it->get<std::string>());
}

// Unlike textOrNull, a missing member is an error here, and one non-string item fails the whole
// list.
QStringList stringList(const json::Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_array()) throw CommandError(std::string("type error: ") + name + " is not a List");
    QStringList out;
    for (const auto& item : *it) {
        if (!item.is_string()) throw CommandError(std::string("type error: ") + name + " holds a non-String");
        out.append(json::fromStd(item.get<std::string>()));
    }
    return out;
}

// Used only for log lines: ["a", "b"] becomes "[a, b]".
QString bracketed(const QStringList& items) {
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }
}  // namespace

MainWindowCommandHandler::MainWindowCommandHandler(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MainWindowCommandHandler::~MainWindowCommandHandler() = default;

void MainWindowCommandHandler::install() {
    // The handler holds a QPointer, so a call arriving after this object is destroyed is still
    // answered, with no result, instead of reaching a deleted handler.
    services_.channel.setMethodHandler(
        [self = QPointer<MainWindowCommandHandler>(this)](const QString& method, const QString& argument,
                                                          WindowId caller, WindowChannel::Reply reply) {
            if (!self) return reply(std::nullopt);
            self->handle(method, argument, caller, std::move(reply));
        });
}

// Commands without a result reply with none right after running, whether or not they succeeded.
// Those with a result reply with their text. The two audio commands pass the reply on, to be
// answered when the voice service finishes.
void MainWindowCommandHandler::handle(const QString& method, const QString& argument, WindowId caller,
                                      WindowChannel::Reply reply) {
    if (method == QLatin1String("theme_changed")) {
        themeChanged(argument);
        reply(std::nullopt);
    } else if (method == QLatin1String("settings_changed")) {
        settingsChanged(argument);
        reply(std::nullopt);
    } else if (method == QLatin1String("audio_device_changed")) {
        audioDeviceChanged(argument);
        reply(std::nullopt);
    } else if (method == QLatin1String("start_mic_test")) {
        reply(startMicTest(argument, caller));
    } else if (method == QLatin1String("stop_mic_test")) {
        reply(stopMicTest());
    } else if (method == QLatin1String("emergency_audio_reset")) {
        emergencyAudioReset(std::move(reply));
    } else if (method == QLatin1String("test_audio_format")) {
        testAudioFormat(std::move(reply));
    } else if (method == QLatin1String("update_keybind")) {
        reply(updateKeybind());
    } else if (method == QLatin1String("voice_settings_changed")) {
        voiceSettingsChanged(argument);
        reply(std::nullopt);
    } else if (method == QLatin1String("start_connection_test")) {
        reply(startConnectionTest(caller));
    } else {
        // Unknown methods are answered too, with none.
        reply(std::nullopt);
    }
}

void MainWindowCommandHandler::themeChanged(const QString& argument) {
    try {
        klog(QStringLiteral("[Main] Received theme_changed: ") + argument);
        // The raw argument goes to setTheme unparsed; it is not read as JSON.
        services_.themes.setTheme(argument, false);
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error handling theme_changed: ") + describe(error));
    }
}

void MainWindowCommandHandler::settingsChanged(const QString& argument) {
    try {
        // Both lists must read cleanly before the notifier is touched, so a bad argument leaves
        // its earlier value in place; a good one replaces the whole map with just these two lists.
        const json::Json object = decodeObject(argument);
        const QStringList me = stringList(object, "meActions");
        const QStringList doActions = stringList(object, "doActions");
        klog(QStringLiteral("[Main] Received settings_changed: me=") + bracketed(me) + QStringLiteral(", do=") +
             bracketed(doActions));
        QMap<QString, QStringList> lists;
        lists.insert(QStringLiteral("meActions"), me);
        lists.insert(QStringLiteral("doActions"), doActions);
        services_.settingsChanged.set(lists);
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error parsing settings_changed: ") + describe(error));
    }
}

void MainWindowCommandHandler::audioDeviceChanged(const QString& argument) {
    try {
        const json::Json object = decodeObject(argument);
        // Each member may be text, null or absent; a non-text value aborts before anything is
        // saved.
        const auto type = textOrNull(object, "type");
        const auto id = textOrNull(object, "deviceId");
        const auto name = textOrNull(object, "deviceName");
        klog(QStringLiteral("[Main] Received audio_device_changed: type=") + orNull(type) + QStringLiteral(", id=") +
             orNull(id) + QStringLiteral(", name=") + orNull(name));
        // Comparing the optional with a string is false when it is nullopt, so a missing type, or
        // one other than "input" or "output", is logged but saves nothing.
        if (type == QLatin1String("input")) {
            // A null or absent id or name is passed on as nullopt, the same way as a present one.
            services_.settings.setSelectedMicDeviceId(id);
            services_.settings.setSelectedMicDeviceName(name);
            klog(QStringLiteral("[Main] Saved input device settings"));
        } else if (type == QLatin1String("output")) {
            services_.settings.setSelectedOutputDeviceId(id);
            services_.settings.setSelectedOutputDeviceName(name);
            klog(QStringLiteral("[Main] Saved output device settings"));
        }
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error handling audio_device_changed: ") + describe(error));
    }
}

QString MainWindowCommandHandler::startMicTest(const QString& argument, WindowId caller) {
    try {
        const json::Json object = decodeObject(argument);
        // These two are only checked to be text or null; the test runs on the saved device names
        // read below.
        textOrNull(object, "inputDeviceId");
        textOrNull(object, "outputDeviceId");
        // The caller and the new test number are recorded before start(). Example: after two
        // starts micTest_ is 2, and a level closure made with test 1 sends nothing.
        micCaller_ = caller;
        const quint64 test = ++micTest_;
        // start() stops a test left running first.
        const bool started = services_.micTests.start(
            services_.settings.getSelectedMicDeviceName(), services_.settings.getSelectedOutputDeviceName(),
            [self = QPointer<MainWindowCommandHandler>(this), test](const QString& level) {
                // The QPointer check makes a level arriving after the handler is gone return false
                // without touching it.
                return self && self->sendLevel(test, level);
            });
        return started ? kTrue : kFalse;
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error starting mic test: ") + describe(error));
        return kFalse;
    }
}

bool MainWindowCommandHandler::sendLevel(quint64 test, const QString& level) {
    // A level from an earlier test, or one arriving after the test was stopped, is not sent and
    // returns false.
    if (test != micTest_ || !micCaller_) return false;
    services_.channel.invokeMethod(*micCaller_, QStringLiteral("volume_update"), level, this,
                                   [this, test](WindowCallOutcome outcome) {
                                       // The window that listened is gone: the test ends.
                                       if (!outcome.failed() || test != micTest_) return;
                                       // Only a failed delivery for the current test ends the
                                       // session; a late failure for an older test is ignored.
                                       services_.micTests.stop();
                                       micCaller_.reset();
                                   });
    return true;
}

QString MainWindowCommandHandler::stopMicTest() {
    try {
        // A failed stop throws, so the stored caller and the counter stay as they were and the
        // answer is "false".
        if (!services_.micTests.stop()) throw CommandError("the microphone test did not stop");
        micCaller_.reset();
        // Bumping the counter stops any level closures the session still holds from sending.
        ++micTest_;
        return kTrue;
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error stopping mic test: ") + describe(error));
        return kFalse;
    }
}

void MainWindowCommandHandler::emergencyAudioReset(WindowChannel::Reply reply) {
    klog(QStringLiteral("[Main] Received emergency_audio_reset command"));
    // The reply is copied into fail and into the done callback, so whichever path ends answers the
    // command.
    auto fail = [reply](const QString& error) {
        klog(QStringLiteral("[Main] Error performing emergency reset: ") + error);
        reply(kFalse);
    };
    // Without a reset function the command answers "false" at once.
    if (!services_.emergencyAudioReset) return fail(QStringLiteral("no voice service"));
    try {
        // The reply comes from done, so it may arrive after handle() has returned; an exception
        // thrown while starting answers "false" instead.
        services_.emergencyAudioReset([reply, fail](std::optional<QString> error) {
            if (error) return fail(*error);
            reply(kTrue);
        });
    } catch (const std::exception& error) {
        fail(describe(error));
    }
}

void MainWindowCommandHandler::testAudioFormat(WindowChannel::Reply reply) {
    klog(QStringLiteral("[Main] Received test_audio_format command"));
    try {
        // The log shows the saved microphone name, or "null" when none is saved.
        klog(QStringLiteral("[FormatTest] Checking device: ") + orNull(services_.settings.getSelectedMicDeviceName()));
        if (!services_.runDeviceDiagnostics) throw CommandError("no voice service");
        // Only completion is reported: done answers "true", and the diagnostics' findings go to
        // the log, not to the caller.
        services_.runDeviceDiagnostics([reply] { reply(kTrue); });
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error testing audio format: ") + describe(error));
        reply(kFalse);
    }
}

QString MainWindowCommandHandler::updateKeybind() {
    klog(QStringLiteral("[Main] Received update_keybind command"));
    try {
        // initialize() reports failure by returning error text. That text is rethrown so the catch
        // logs it and answers "false".
        if (const auto error = services_.keybinds.initialize()) throw CommandError(error->toStdString());
        return kTrue;
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error updating keybinds: ") + describe(error));
        return kFalse;
    }
}

void MainWindowCommandHandler::voiceSettingsChanged(const QString& argument) {
    try {
        const json::Json object = decodeObject(argument);
        const auto mode = textOrNull(object, "voiceMode");
        const auto tail = object.find("pushToTalkTailMs");
        // Unlike voiceMode, the tail must be present and a number; integers and fractions both
        // pass. Example: {"voiceMode": "ptt", "pushToTalkTailMs": 250} stores ["ptt", "250"] under
        // "voice".
        if (tail == object.end() || !tail->is_number()) throw CommandError("type error: pushToTalkTailMs is not a num");
        klog(QStringLiteral("[Main] Received voice_settings_changed: mode=") + orNull(mode) + QStringLiteral(", tail=") +
             QString::number(tail->get<double>()));
        // The settings window stored both; the chat state re-reads them on this notice.
        // The values ride along so that a change of either is a change of the notice.
        QMap<QString, QStringList> value = services_.settingsChanged.value().value_or(QMap<QString, QStringList>{});
        value.insert(QStringLiteral("voice"), {orNull(mode), QString::number(tail->get<double>())});
        services_.settingsChanged.set(value);
    } catch (const std::exception& error) {
        klog(QStringLiteral("[Main] Error handling voice_settings_changed: ") + describe(error));
    }
}

QString MainWindowCommandHandler::startConnectionTest(WindowId caller) {
    klog(QStringLiteral("[Main] Received start_connection_test command"));
    // Deleting an idle check also nulls the QPointer, so the next branch builds a fresh one; a
    // running check is kept.
    if (connectionTest_ && !connectionTest_->running()) {
        // A new run is made anew, so it sees the settings of now (the forced relay).
        delete connectionTest_;
    }
    if (!connectionTest_) {
        // Without a factory, or when the factory returns none, the command answers "false".
        if (!services_.makeConnectionTest) return kFalse;
        connectionTest_ = services_.makeConnectionTest(this);
        if (!connectionTest_) return kFalse;
        // Each progress signal of the check is forwarded to the window that asked last.
        connect(connectionTest_, &SelfTestProgress::progress, this, &MainWindowCommandHandler::sendTestProgress);
    }
    // The latest window to ask gets the lines; a run in progress is not started twice.
    testCaller_ = caller;
    if (connectionTest_->running()) {
        // A window asking during a run gets the current state at once, and the run is not
        // restarted.
        sendTestProgress();
    } else {
        connectionTest_->start();
    }
    return kTrue;
}

void MainWindowCommandHandler::sendTestProgress() {
    // Nothing is sent until a check exists and a window has asked.
    if (!connectionTest_ || !testCaller_) return;
    // A failed delivery is only logged; testCaller_ is kept, so later progress still goes to the
    // same window.
    services_.channel.invokeMethod(*testCaller_, QStringLiteral("connection_test_progress"),
                                   encodeSelfTest(*connectionTest_), this, [](WindowCallOutcome outcome) {
                                       if (outcome.failed()) {
                                           klog(QStringLiteral("[Main] Connection test progress not delivered: ") +
                                                *outcome.error);
                                       }
                                   });
}

}  // namespace kaleidra
