#pragma once

// An UpdateService against a loopback backend, with recording dialogs and fake
// platform pieces, on a manual clock.

#include "LogCapture.h"
#include "../http/LoopbackHttpPeer.h"

#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/update/UpdatePrompts.h"
#include "core/update/UpdateService.h"
#include "platform/fake/FakeUpdatePlatform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

namespace kaleidra::test {

// Appends each dialog to shown in call order and replies with fixed answers; callbacks are queued
// on qApp, so they run on a later event-loop turn and never inside the service's own call.
class RecordingPrompts final : public UpdatePrompts {
public:
    // Read when askToUpdate is called, so a change affects only questions asked after it.
    bool accept = true;
    QStringList shown;  // "changelog", "ask", "progress", "closeProgress", "error"
    QStringList errors;
    QString askedVersion;
    QStringList changelogLines;
    QString changelogVersion;

    void showChangelog(QObject*, const QString& version, const QStringList& lines,
                       std::function<void()> closed) override {
        shown << QStringLiteral("changelog");
        changelogVersion = version;
        changelogLines = lines;
        QMetaObject::invokeMethod(qApp, std::move(closed), Qt::QueuedConnection);
    }
    void askToUpdate(QObject*, const QString& latest, std::function<void(bool)> answered) override {
        shown << QStringLiteral("ask");
        askedVersion = latest;
        QMetaObject::invokeMethod(qApp, [answered, a = accept] { answered(a); }, Qt::QueuedConnection);
    }
    void showProgress(QObject*, const UpdateService&) override { shown << QStringLiteral("progress"); }
    void closeProgress() override { shown << QStringLiteral("closeProgress"); }
    void showError(QObject*, const QString& message) override {
        shown << QStringLiteral("error");
        errors << message;
    }
};

// With member "windows", url "/d/a" and filename "a", the result is
// {"version":"0.3.1","changelog":["Uno","Dos"],"windows":{"url":"/d/a","filename":"a"}}.
inline QByteArray versionBody(const QByteArray& member, const QByteArray& url, const QByteArray& filename,
                              const QByteArray& version = "0.3.1") {
    return R"({"version":")" + version + R"(","changelog":["Uno","Dos"],")" + member + R"(":{"url":")" + url +
           R"(","filename":")" + filename + R"("}})";
}

struct UpdateRig {
    QTemporaryDir temp;
    // Needs temp declared above it; this is a subdirectory, so tests can check that nothing lands
    // beside it in the temporary root.
    QString tempDir = temp.path() + QStringLiteral("/tmp");
    QNetworkAccessManager network;
    ManualScheduler clock;
    HttpClient http{&network, &clock};
    MemoryPreferencesStore store;
    SettingsService settings{&store};
    RecordingPrompts prompts;
    FakeInstallerLauncher launcher;
    FakeProcessExit exit;
    LoopbackHttpPeer backend;
    QObject screen;  // the context the dialogs belong to
    LogCapture log;

    std::unique_ptr<UpdateService> makeService(ArtefactVerifier* verifier) {
        QDir().mkpath(tempDir);
        UpdateService::Deps deps;
        deps.http = &http;
        deps.scheduler = &clock;
        deps.settings = &settings;
        deps.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(backend.port());
        // The running version carries a build suffix, and the served default of 0.3.1 is newer
        // than it.
        deps.appVersion = [] { return std::optional<QString>(QStringLiteral("0.3.0+30")); };
        deps.tempDir = tempDir;
        deps.prompts = &prompts;
        deps.verifier = verifier;
        deps.launcher = &launcher;
        deps.exit = &exit;
        return std::make_unique<UpdateService>(deps);
    }

    // Runs the check and, when it offers an update, the dialog (answered by `prompts`).
    static bool checkAndAccept(UpdateService& service, QObject* screen) {
        std::optional<bool> available;
        service.checkForUpdates(screen, [&](bool a) { available = a; });
        // Gives false if no answer arrives within 5000 ms or no update is offered, and opens the
        // dialog only once the check is done.
        if (!QTest::qWaitFor([&] { return available.has_value(); }, 5000)) return false;
        if (!*available) return false;
        service.showUpdateDialog(screen);
        return true;
    }

    // Hidden and system entries are listed too, so no dot-file can hide a leftover; directories
    // are left out.
    QStringList tempFiles() const { return QDir(tempDir).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

}  // namespace kaleidra::test
