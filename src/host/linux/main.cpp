// The Linux host: creates the application object and the top-level window, starts
// the application module with the command-line arguments and runs the event loop.
#include "HostWindow.h"
#include "app/ApplicationModule.h"
#include "app/GuardedApplication.h"
#include "platform/deeplink/RelayDeepLinkSource.h"

#include <QElapsedTimer>

#include <malloc.h>

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The program idles for hours: freed memory goes back to the system (a fixed trim
    // threshold also stops glibc from raising it after large frees), and the media
    // threads share two allocator arenas instead of one each. About 3 MiB on the chat page.
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_TOP_PAD, 0);

    kaleidra::GuardedApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kaleidra"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kaleidra"));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();  // the program path
    // A link opened while the program runs goes to the running copy.
    if (kaleidra::forwardDeepLink(args)) return 0;

    kaleidra::HostWindow window(sinceStart);
    if (const auto exitNow = kaleidra::runApplicationModule(args, &window)) return *exitNow;

    window.showWhenFirstFrameReady();
    return QCoreApplication::exec();
}
