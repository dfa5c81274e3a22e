#include "ApplicationModule.h"

#include "CompositionRoot.h"
#include "ErrorFrame.h"
#include "StartupSequence.h"
#include "core/common/Logger.h"

#include <QCoreApplication>

namespace kaleidra {

std::optional<int> runApplicationModule(const QStringList& args, QWidget* hostWindow) {
    // Every printed line also goes to logs.txt from here on.
    Logger::installQtMessageHandler();

    auto* root = new CompositionRoot(QCoreApplication::instance());
    auto* startup = new StartupSequence(*root, hostWindow, root);

    std::optional<int> exitNow;
    // An error that escapes start-up ends it here; the window keeps the state it reached.
    ErrorFrame::guard(
        [&] {
            exitNow = startup->realMain(args);
            return 0;
        },
        0);
    return exitNow;
}

}  // namespace kaleidra
