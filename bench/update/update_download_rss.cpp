// Whole-process figure: resident memory while UpdateService downloads and checks a
// large Linux artefact from kaleidra-devserver. Run through measure.sh.
// Usage: update_download_rss <backend base URL> <temporary directory>
#include "core/common/QtScheduler.h"
#include "core/http/HttpClient.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/update/UpdatePrompts.h"
#include "core/update/UpdateService.h"
#include "platform/fake/FakeUpdatePlatform.h"
#include "platform/linux/SodiumArtefactVerifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>

using namespace kaleidra;

namespace {

// Reads VmRSS in KiB from /proc/self/status. Example: "VmRSS:   123456 kB" becomes "123456 kB"
// after mid(6) and trimmed(), and its first word gives 123456. Returns -1 when the file cannot be
// opened or has no such line.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Answers every prompt at once: the changelog closes at once and the update is accepted. An error
// is printed and ends the event loop with code 1.
class AcceptingPrompts final : public UpdatePrompts {
public:
    void showChangelog(QObject*, const QString&, const QStringList&, std::function<void()> closed) override {
        closed();
    }
    void askToUpdate(QObject*, const QString&, std::function<void(bool)> answered) override { answered(true); }
    void showProgress(QObject*, const UpdateService&) override {}
    void closeProgress() override {}
    void showError(QObject*, const QString& message) override {
        std::fprintf(stderr, "update failed: %s\n", qPrintable(message));
        QCoreApplication::exit(1);
    }
};

// The service's request to exit only ends the event loop, so main still prints its figures
// afterwards.
class QuitExit final : public ProcessExit {
public:
    void exit(int code) override { QCoreApplication::exit(code); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: update_download_rss <base URL> <temporary directory>\n");
        return 2;
    }
    QtScheduler scheduler;
    QNetworkAccessManager network;
    HttpClient http(&network, &scheduler);
    MemoryPreferencesStore store;
    SettingsService settings(&store);
    AcceptingPrompts prompts;
    SodiumArtefactVerifier verifier(SodiumArtefactVerifier::buildPublicKey());
    FakeInstallerLauncher launcher;
    QuitExit exit;
    UpdateService::Deps deps;
    deps.http = &http;
    deps.scheduler = &scheduler;
    deps.settings = &settings;
    deps.baseUrl = QString::fromLocal8Bit(argv[1]);
    deps.appVersion = [] { return std::optional<QString>(QStringLiteral("0.0.1")); };
    deps.tempDir = QString::fromLocal8Bit(argv[2]);
    deps.prompts = &prompts;
    deps.verifier = &verifier;
    deps.launcher = &launcher;
    deps.exit = &exit;
    UpdateService service(deps);

    // Baseline before any download starts; peak starts from it.
    const qint64 before = residentKiB();
    qint64 peak = before;
    QTimer sampler;
    // Samples every 50 ms while the event loop runs; a rise shorter than one period can fall
    // between samples.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    sampler.start(50);
    QElapsedTimer clock;
    clock.start();
    QObject screen;
    // Checks first. When an update is offered, the dialog is opened; the accepting prompts then
    // let the download and check proceed. When none is offered, the program exits with 1.
    service.checkForUpdates(&screen, [&](bool available) {
        if (!available) {
            std::fprintf(stderr, "no update offered\n");
            QCoreApplication::exit(1);
            return;
        }
        service.showUpdateDialog(&screen);
    });
    // Returns whatever code was passed to QCoreApplication::exit by QuitExit, showError or the
    // no-update branch.
    const int rc = app.exec();
    // One last sample after the loop ends.
    peak = std::max(peak, residentKiB());
    // handed_over is the number of entries in the fake launcher's started list.
    std::printf("bytes=%lld seconds=%.2f rss_before_kib=%lld rss_peak_kib=%lld growth_kib=%lld handed_over=%d\n",
                static_cast<long long>(service.receivedBytes()), clock.elapsed() / 1000.0,
                static_cast<long long>(before), static_cast<long long>(peak),
                static_cast<long long>(peak - before), int(launcher.started.size()));
    return rc;
}
