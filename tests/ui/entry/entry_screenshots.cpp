// Renders the entry screens with scripted data and saves each as a PNG, for the
// README. Pictures come from a running devserver (its /static folder).
// Usage: entry_screenshots OUTPUT_DIR BACKEND_URL
#include "core/http/HttpClient.h"
#include "FakeLoginBackend.h"

#include "core/common/ManualScheduler.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/theme/ThemeService.h"
#include "ui/entry/AgeVerificationPage.h"
#include "ui/entry/BanScreen.h"
#include "ui/entry/HelpDialog.h"
#include "ui/entry/LaLigaBlockScreen.h"
#include "ui/entry/LoginPage.h"
#include "ui/style/DialogOverlay.h"
#include "ui/style/Fonts.h"
#include "ui/style/ImageLoader.h"
#include "ui/style/WindowLook.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QDir>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QVBoxLayout>

using namespace kaleidra;
using namespace kaleidra::test;

namespace {
const QSize kWindow(1280, 800);

// A real-time wait is fine here: this is a tool, and pictures arrive over the network.
void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(QWidget& window, const QString& dir, const QString& name) {
    // Gives queued fake answers and images fetched from the backend time to land before the window
    // is grabbed.
    pump(1200);
    window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::printf("%s\n", qPrintable(name));
}

EntryAddresses addressesFor(const QString& backend) {
    // Starts from the build's addresses and points the backend and picture URLs at the given
    // server; %1 in the logo pattern is filled with a team name.
    EntryAddresses a = EntryAddresses::fromBuild();
    a.backendBaseUrl = backend;
    a.loginBannerUrl = backend + QStringLiteral("/static/banner.png");
    a.teamLogoPattern = backend + QStringLiteral("/static/teams/%1.png");
    return a;
}

QList<Server> devServers() {
    QList<Server> list = {
        server(QStringLiteral("sierrazul-principal"), QStringLiteral("Sierrazul:RP | Servidor Principal"),
               QStringLiteral("Rol serio 24/7 en Sierrazul. Policía, emergencias y tráfico con normativa completa."),
               true, 38),
        server(QStringLiteral("sierrazul-secundario"), QStringLiteral("Sierrazul:RP | Servidor Secundario"),
               QStringLiteral("Se abre en horas punta. Mismas normas que el principal."), false, 17),
        server(QStringLiteral("sierrazul-eventos"), QStringLiteral("Sierrazul:RP | Eventos y formación"), QString(),
               false, 4)};
    // Relative paths; main sets the backend as the ImageLoader's base URL.
    list[0].image = QStringLiteral("/static/servers/principal.png");
    list[1].image = QStringLiteral("/static/servers/secundario.png");
    list[2].image = QStringLiteral("/static/servers/eventos.png");
    return list;
}
}  // namespace

// A missing argument prints the usage and exits with status 2 before any window is built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: entry_screenshots OUTPUT_DIR BACKEND_URL\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString backend = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Fonts::applyToApplication();

    ManualScheduler clock;
    ThemeService themes(nullptr, clock);
    themes.initialize();
    QNetworkAccessManager network;
    HttpClient http(&network, &clock);
    ImageLoader images(&http, QString{});
    images.setBaseUrl(QUrl(backend));
    const EntryAddresses addresses = addressesFor(backend);
    // Reports success without opening anything, so help and link buttons stay inert.
    const UrlOpener noBrowser = [](const QUrl&) { return true; };

    QWidget window;
    window.resize(kWindow);
    window.setAutoFillBackground(true);
    QPalette black;
    black.setColor(QPalette::Window, QColor(0x10, 0x10, 0x14));
    window.setPalette(black);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    WindowLook look(themes, clock, &window);
    window.show();

    auto show = [&](QWidget* screen) {
        // Deletes the previous screen before adding the new one, so the layout holds only one
        // screen and each picture shows one screen.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->addWidget(screen);
    };
    // The parameter shadows the outer backend string; the fake it receives must outlive the page,
    // and each fake here lives until main returns.
    auto loginPage = [&](FakeLoginBackend& backend) {
        LoginPage::Deps deps;
        deps.backend = &backend;
        deps.scheduler = &clock;
        deps.images = &images;
        deps.addresses = addresses;
        deps.opener = noBrowser;
        auto* page = new LoginPage(deps, [](const QString&, const QString&) {});
        show(page);
        return page;
    };

    MemoryPreferencesStore store;
    show(new AgeVerificationPage(store, [] {}, nullptr, [](int) {}));
    save(window, out, QStringLiteral("age-gate"));

    FakeLoginBackend checking;
    // Block and session checks stay queued unanswered, so the page stays in its checking state for
    // the picture.
    checking.autoAnswer = false;
    loginPage(checking);
    save(window, out, QStringLiteral("checking"));

    FakeLoginBackend signedIn;
    // The session check answers with this user, and servers gives the list the page loads.
    signedIn.user = sessionUser(QStringLiteral("AlvaroGarcia_RP"), QStringLiteral("alvaro.garcia@sierrazul.es"));
    signedIn.user->image = backend + QStringLiteral("/static/avatars/avatar-1.png");
    signedIn.servers = devServers();
    LoginPage* page = loginPage(signedIn);
    save(window, out, QStringLiteral("server-selector"));

    // Drives the flow directly, choosing the first server and then a team, rather than clicking.
    page->flow()._onServerSelected(signedIn.servers.first());
    page->flow()._chooseTeam(QStringLiteral("CNP"));
    save(window, out, QStringLiteral("team-selector"));

    page->_mostrarAyuda();
    save(window, out, QStringLiteral("help-dialog"));
    // Closes the help overlay so it does not cover the later pictures.
    if (auto* dialog = window.findChild<DialogOverlay*>()) dialog->close();

    signedIn.refuse(QStringLiteral("banned_server"), QStringLiteral("Baneado del servidor por conducción temeraria reiterada."),
                    QStringLiteral("sierrazulrp"));
    // With refuse() applied, authentication answers false and the block fields carry the server
    // ban details.
    page->flow()._procesarLogin();
    save(window, out, QStringLiteral("ban-screen"));

    FakeLoginBackend blocked;
    // A block answer with both flags set and a failure message, delivered automatically on the
    // page's check.
    blocked.block = {true, true, QStringLiteral("Connection refused or DNS resolution failed")};
    loginPage(blocked);
    save(window, out, QStringLiteral("network-block"));
    // Exits without entering app.exec(); all work ran through pump().
    return 0;
}
