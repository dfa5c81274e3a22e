// Throughput of incoming chat lines: a "message:received" frame decoded,
// dispatched and delivered to one subscriber, next to the bare JSON parse of the
// same frames in the same run (compare the two rates, not absolute figures: the
// machine's speed varies).
//
// Each dispatched frame also writes its "Received event" log line to a log file,
// as in the program; printing to the terminal is off.
#include "core/common/Logger.h"
#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace kaleidra;

namespace {
// About 215 bytes each, like a real chat line.
std::vector<QString> chatFrames() {
    static const char* names[] = {"Ana_Garcia", "BeaMartin99", "Carlos_RP", "DaniSierra"};
    static const char* teams[] = {"CNP", "GC", "PL", "061"};
    std::vector<QString> frames;
    for (int i = 0; i < 64; ++i) {
        frames.push_back(QStringLiteral("{\"event\":\"message:received\",\"scope\":\"scene\",\"fromUsername\":\"%1\","
                                        "\"fromUserId\":\"u-%2\",\"fromTeam\":\"%3\",\"text\":\"Control de tráfico en "
                                        "la rotonda norte, línea %2, todos atentos\",\"sceneId\":\"s-%2\",\"ts\":17000000%2}")
                             .arg(QLatin1String(names[i % 4]))
                             .arg(1000 + i)
                             .arg(QLatin1String(teams[i % 4])));
    }
    return frames;
}

void BM_RawJsonParse(benchmark::State& state) {
    std::vector<std::string> frames;
    for (const QString& f : chatFrames()) frames.push_back(f.toStdString());
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = frames[i++ % frames.size()];
        auto value = nlohmann::json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames[0].size()));
}

void BM_DecodeAndDispatch(benchmark::State& state) {
    QTemporaryDir logDir;
    Logger::setPrintToStderr(false);
    Logger::setLogFilePath(logDir.filePath(QStringLiteral("logs.txt")));

    const std::vector<QString> frames = chatFrames();
    ManualScheduler clock;
    NetworkController net(clock, QStringLiteral("http://127.0.0.1:1"));
    QObject subscriber;
    std::int64_t delivered = 0;
    std::int64_t chars = 0;
    auto sub = net.onSceneMessage.subscribe(&subscriber, [&](const SceneMessageEvent& e) {
        ++delivered;
        chars += e.text.size();
    });

    std::size_t i = 0;
    for (auto _ : state) {
        net._onMessage(frames[i++ % frames.size()]);
        // Deliveries run from the event loop; let it turn as a busy socket would.
        if ((i & 63) == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    if (delivered != state.iterations()) state.SkipWithError("not every event was delivered");
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations());
}

// For reference: the one "Received event" line that every frame writes.
void BM_ReceivedEventLogLine(benchmark::State& state) {
    QTemporaryDir logDir;
    Logger::setPrintToStderr(false);
    Logger::setLogFilePath(logDir.filePath(QStringLiteral("logs.txt")));
    const QString line = QStringLiteral("[NetworkController] Received event: message:received");
    for (auto _ : state) klog(line);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RawJsonParse);
BENCHMARK(BM_DecodeAndDispatch);
BENCHMARK(BM_ReceivedEventLogLine);
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
