// libFuzzer target: the devserver's handling of WebSocket text frames. Each input
// is split at line feeds into up to 32 frames; a frame's first byte picks which of
// three clients sends it (clients without a connection: what is sent back goes
// nowhere). Between frames the manual clock moves on, so vote time-outs, rate
// windows and idle sweeps run too.
#include "ChatHub.h"
#include "FuzzSupport.h"

#include "core/common/ManualScheduler.h"

#include <QWebSocket>

using namespace kaleidra;
using namespace std::chrono_literals;

namespace {
devserver::DevConfig* g_config = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initQt(argc, argv);
    g_config = new devserver::DevConfig(devserver::DevConfig::builtIn());
    g_config->voteTimeoutMs = 300;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ManualScheduler clock;
    devserver::AccountDirectory directory(*g_config);
    devserver::FaultState faults;
    QList<QWebSocket*> clients;
    {
        devserver::ChatHub hub(*g_config, directory, faults, clock);
        for (int i = 0; i < 3; ++i) {
            auto* socket = new QWebSocket;
            clients << socket;
            hub.accept(socket);
        }
        const QList<QByteArray> frames = fuzz::bytes(data, size).split('\n');
        for (qsizetype i = 0; i < frames.size() && i < 32; ++i) {
            const QByteArray& frame = frames[i];
            if (frame.isEmpty()) continue;
            QWebSocket* from = clients[static_cast<unsigned char>(frame[0]) % 3];
            emit from->textMessageReceived(QString::fromUtf8(frame.mid(1)));
            QCoreApplication::processEvents();
            clock.advance(100ms);
        }
        clock.advance(10s);
        QCoreApplication::processEvents();
        fuzz::sink += static_cast<std::size_t>(hub.sessionCount());
    }
    return 0;
}
