// The chat panel under load, with the page shown (offscreen):
//  - scene lines arriving as "message:received" frames, decoded and dispatched by
//    the connection, handled by the page, stored and drawn (lines per second);
//  - one full paint of the message list holding 1,000 and 100,000 lines, at its
//    end. Painting should cost what is visible: the two should be close;
//  - what each stored line costs: 100,000 lines received and shown, then the growth
//    of resident memory and of the heap in use, per line (the store is never capped,
//    so this is what a long evening costs).
//
// Log lines go to a scratch file; printing to the terminal is off.
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"
#include "core/theme/ThemeService.h"
#include "ui/chat/MessageList.h"
#include "ui/chat/MessageListModel.h"
#include "ui/chat/OverlayChatPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>

using namespace kaleidra;

namespace {

QString sceneFrame(int i) {
    static const char* names[] = {"Ana_Garcia", "BeaMartin99", "Carlos_RP", "DaniSierra"};
    static const char* teams[] = {"CNP", "GC", "PL", "061"};
    static const char* texts[] = {"Control de tráfico en la rotonda norte, todos atentos",
                                  "/me se acerca despacio al vehículo con la linterna encendida",
                                  "/do Se vería un charco de sangre junto a la puerta del conductor", "Recibido"};
    return QStringLiteral("{\"event\":\"message:received\",\"scope\":\"scene\",\"fromUsername\":\"%1\","
                          "\"fromUserId\":\"u-%2\",\"fromTeam\":\"%3\",\"text\":\"%4 (%2)\",\"sceneId\":\"s-1\"}")
        .arg(QLatin1String(names[i % 4]))
        .arg(i)
        .arg(QLatin1String(teams[i % 4]))
        .arg(QString::fromUtf8(texts[i % 4]));
}

// A signed-in connection (user u-0 in scene s-1) against a loopback socket server.
struct Session {
    ManualScheduler clock;
    QWebSocketServer server{QStringLiteral("bench"), QWebSocketServer::NonSecureMode};
    std::unique_ptr<NetworkController> net;
    QObject context;

    bool open() {
        if (!server.listen(QHostAddress::LocalHost, 0)) return false;
        QObject::connect(&server, &QWebSocketServer::newConnection, &context, [this] {
            QWebSocket* socket = server.nextPendingConnection();
            socket->setParent(&context);
            QObject::connect(socket, &QWebSocket::textMessageReceived, &context, [socket](const QString& text) {
                if (!text.contains(QLatin1String("\"auth\""))) return;
                const QString id = text.section(QLatin1String("\"requestId\":\""), 1).section(QLatin1Char('"'), 0, 0);
                socket->sendTextMessage(QStringLiteral("{\"event\":\"rpc:result\",\"requestId\":\"%1\",\"ok\":true,"
                                                       "\"user\":{\"id\":\"u-0\",\"sceneId\":\"s-1\"}}")
                                            .arg(id));
            });
        });
        net = std::make_unique<NetworkController>(clock, QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
        net->connect();
        bool done = false;
        net->authenticate("srv", "CNP", "tok", &context, [&done](bool) { done = true; });
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return net->isAuthenticated() && net->sceneId() == QStringLiteral("s-1");
    }
};

struct ShownPage {
    ThemeService themes;
    QWidget window;
    OverlayChatPage* page;

    ShownPage(Session& session) : themes(nullptr, session.clock) {
        themes.initialize();
        window.resize(1280, 720);
        page = new OverlayChatPage({{session.clock, *session.net}, themes}, {"Lector", "CNP", {}}, nullptr, ChatOverlay{},
                                   &window);
        page->resize(window.size());
        page->setHovered(true);
        window.show();
        QCoreApplication::processEvents();
    }
};

void drain() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Frames come in bursts of 100 per turn of the event loop, so the list is drawn
// a thousand times on the way, as it would be under a steady stream.
void BM_SceneLinesThroughHandler(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::vector<QString> frames;
    frames.reserve(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) frames.push_back(sceneFrame(i));
    for (auto _ : state) {
        state.PauseTiming();
        Session session;
        if (!session.open()) {
            state.SkipWithError("no session");
            return;
        }
        auto shown = std::make_unique<ShownPage>(session);
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i) {
            session.net->_onMessage(frames[static_cast<size_t>(i)]);
            if (i % 100 == 99) drain();
        }
        drain();
        state.PauseTiming();
        MessageList* list = shown->page->sceneList();
        if (list->messageModel()->rowCount() != lines ||
            list->verticalScrollBar()->value() != list->verticalScrollBar()->maximum()) {
            state.SkipWithError("lines missing or not at the end");
        }
        shown.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines_per_s"] = benchmark::Counter(double(lines) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneLinesThroughHandler)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One full repaint of the list's viewport, scrolled to its end.
void BM_PaintList(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    Session session;
    if (!session.open()) {
        state.SkipWithError("no session");
        return;
    }
    ShownPage shown(session);
    OverlayChatState& chat = shown.page->state();
    for (int i = 0; i < lines; ++i) {
        chat.store().append("s-1", ChatMessage::scene(QStringLiteral("Carlos_RP"), QStringLiteral("GC"),
                                                      QStringLiteral("Línea número %1 del control de tráfico").arg(i),
                                                      QStringLiteral("u-2")));
    }
    MessageList* list = shown.page->sceneList();
    list->jumpToEndSoon();
    drain();
    if (list->messageModel()->rowCount() != lines) state.SkipWithError("lines missing");
    for (auto _ : state) {
        list->viewport()->repaint();
    }
}
BENCHMARK(BM_PaintList)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

struct MemoryFigures {
    double residentBytes = 0;
    double heapBytes = 0;
};

// With `trim`, freed memory is handed back first, so only what is still held counts.
MemoryFigures memoryNow(bool trim) {
    Logger::flush();
    if (trim) malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, residentPages = 0;
    statm >> pages >> residentPages;
    return {double(residentPages) * double(sysconf(_SC_PAGESIZE)), double(mallinfo2().uordblks)};
}

void BM_MemoryPerStoredLine(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Session session;
        if (!session.open()) {
            state.SkipWithError("no session");
            return;
        }
        ShownPage shown(session);
        drain();
        const MemoryFigures before = memoryNow(true);
        for (int i = 0; i < lines; ++i) {
            session.net->_onMessage(sceneFrame(i));
            if (i % 100 == 99) drain();
        }
        drain();
        const MemoryFigures after = memoryNow(false);
        const MemoryFigures trimmed = memoryNow(true);
        if (shown.page->sceneList()->messageModel()->rowCount() != lines) state.SkipWithError("lines missing");
        state.counters["resident_B_per_line"] = (after.residentBytes - before.residentBytes) / lines;
        state.counters["trimmed_B_per_line"] = (trimmed.residentBytes - before.residentBytes) / lines;
        state.counters["heap_B_per_line"] = (after.heapBytes - before.heapBytes) / lines;
    }
}
BENCHMARK(BM_MemoryPerStoredLine)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir logs;
    Logger::setLogFilePath(logs.filePath(QStringLiteral("logs.txt")));
    Logger::setPrintToStderr(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
