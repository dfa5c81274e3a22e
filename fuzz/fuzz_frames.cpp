// libFuzzer target: decoding and dispatch of incoming frames.
//
// Each input is split at line feeds into up to 32 frames, fed one after another
// to a fresh controller whose socket is "open" (the handshake still pending), with
// a sign-in, a join and a leave call waiting for answers 1, 2 and 3. Afterwards
// the clock runs past every time-out and queued deliveries reach subscribers of
// every event source, so the whole path from bytes to subscribers is exercised.
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kaleidra;

namespace {
QCoreApplication* g_app = nullptr;
QString g_backend;
std::size_t g_sink = 0;  // keeps the readers' work observable

template <typename Event>
void touch(const Event& e) {
    g_sink += static_cast<std::size_t>(e.raw ? e.raw->size() : 0);
}

void subscribeAll(NetworkController& net, QObject* context, std::vector<Subscription>& subs) {
    subs.push_back(net.onSceneMessage.subscribe(context, [](const SceneMessageEvent& e) {
        g_sink += static_cast<std::size_t>(e.text.size() + e.fromUsername.size());
        touch(e);
    }));
    subs.push_back(net.onSceneJoinRequest.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onSceneJoinResponse.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onSceneMemberJoined.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onSceneMemberLeft.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onSceneHistory.subscribe(context, [](const QList<SceneHistoryItem>& items) {
        for (const auto& item : items) g_sink += static_cast<std::size_t>(item.text.size()) + (item.ts & 1);
    }));
    subs.push_back(net.onSceneLockChanged.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onSceneMemberKicked.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onEntornoNew.subscribe(context, [](const EntornoEvent& e) {
        g_sink += static_cast<std::size_t>(e.targetTeams.size() + e.postal.size());
        touch(e);
    }));
    subs.push_back(net.onRadioMessage.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onRateLimited.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onBanned.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onAdminAnnouncement.subscribe(context, [](const auto& e) { touch(e); }));
    subs.push_back(net.onUserKicked.subscribe(context, [](const auto& e) { touch(e); }));
}

void drainEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QCoreApplication(*argc, *argv);
    Logger::setPrintToStderr(false);
    Logger::setLogFilePath(QStringLiteral("/dev/null"));
    // A loopback port with nobody listening: sockets open at once and fail later.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_backend = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ManualScheduler clock;
    QObject context;
    std::vector<Subscription> subs;
    {
        NetworkController net(clock, g_backend);
        subscribeAll(net, &context, subs);
        net.connect();
        net.authenticate(QStringLiteral("srv"), QStringLiteral("CNP"), QStringLiteral("tok"), &context, [](bool ok) {
            g_sink += ok;
        });
        net.joinScene(QStringLiteral("Bea"), &context, [](const RpcResult& r) { g_sink += r.answer.size(); });
        net.leaveScene(&context, [](const RpcResult& r) { g_sink += r.failure.size(); });

        std::string_view rest(reinterpret_cast<const char*>(data), size);
        for (int frames = 0; frames < 32 && !rest.empty(); ++frames) {
            const std::size_t cut = rest.find('\n');
            const std::string_view frame = rest.substr(0, cut);
            net._onMessage(QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size())));
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        }

        // State the events may have changed, read the way the screens read it.
        g_sink += net.isSceneLocked() + net.users().size() + net.scenes().size();
        net.sendSceneMessage(QStringLiteral("hola"));
        net.requestServerState();
        clock.advance(NetworkController::kPingInterval + NetworkController::kRpcTimeout);
        drainEvents();
    }
    drainEvents();
    return 0;
}
