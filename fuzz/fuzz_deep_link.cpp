// libFuzzer target: "tessarine://" links, as start-up arguments and as links the
// platform hands over. Each input is split at line feeds into up to 8 arguments;
// a fresh session store takes whatever token they carry.
#include "FuzzSupport.h"
#include "core/account/DeepLinkService.h"
#include "core/account/SessionService.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "platform/fake/FakeDataProtector.h"

#include <QUrlQuery>

using namespace kaleidra;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList args = fuzz::text(data, size).split(QLatin1Char('\n'));
    if (args.size() > 8) args.resize(8);

    MemoryPreferencesStore preferences;
    FakeDataProtector protector;
    SessionService session(&preferences, &protector, nullptr, QStringLiteral("http://127.0.0.1:1"));
    DeepLinkService links(&session, nullptr);
    int finished = 0;
    links.handleCommandLineArgs(args, nullptr, [&] { ++finished; }, [](const QString& error) { fuzz::sink += error.size(); });
    for (const QString& arg : args) links.handleDeepLink(QUrl(arg), nullptr, [&] { ++finished; });
    for (int round = 0; round < 64 && finished < args.size() + 1; ++round) QCoreApplication::processEvents();
    if (finished != args.size() + 1) __builtin_trap();  // a link that never finishes

    // A token that arrived is one the links carried.
    if (const auto token = session.tokenReceivedNotifier().value()) {
        bool carried = false;
        for (const QString& arg : args) {
            carried = carried || QUrlQuery(QUrl(arg)).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == *token ||
                      QUrlQuery(QUrl(arg, QUrl::StrictMode)).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == *token;
        }
        if (!carried) __builtin_trap();
        fuzz::sink += static_cast<std::size_t>(token->size());
    }
    return 0;
}
