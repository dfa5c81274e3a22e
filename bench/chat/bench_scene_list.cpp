// The scene list with 500 scenes and 5,000 members: one filtering pass (search
// text and team filter, sort, chips) and one redraw of the panel (rows rebuilt
// and the visible rows painted), each to be well within one 16 ms frame.
#include "core/chat/OwnLines.h"
#include "core/chat/SceneDirectory.h"
#include "core/chat/SceneFlow.h"
#include "core/common/ManualScheduler.h"
#include "core/net/NetworkController.h"
#include "ui/chat/SceneListPanel.h"

#include <benchmark/benchmark.h>

#include <QListView>
#include <QPixmap>

namespace {
using namespace kaleidra;

// Eight teams; user i gets kTeams[i % 8].
const char* kTeams[] = {"CNP", "GC", "PL", "Bomberos", "061", "PC", "DT", "Civil"};

// Users are u0 to u4999. Scene s is owned by u(s×10) and holds the ten members u(s×10) to
// u(s×10+9), so each user is in exactly one scene. Every scene with s % 3 == 0 is locked. Example:
// s2 is owned by u20, holds u20 to u29 and is unlocked.
struct World {
    QList<UserRecord> users;
    QList<SceneRecord> scenes;
    World() {
        for (int i = 0; i < 5'000; ++i) {
            users.append(*UserRecord::fromJson(json::Json{{"id", "u" + std::to_string(i)},
                                                          {"username", "jugador_" + std::to_string(i)},
                                                          {"team", kTeams[i % 8]},
                                                          {"robloxId", 1000 + i}}));
        }
        for (int s = 0; s < 500; ++s) {
            json::Json members = json::Json::array();
            for (int m = 0; m < 10; ++m) members.push_back("u" + std::to_string(s * 10 + m));
            scenes.append(*SceneRecord::fromJson(json::Json{{"id", "s" + std::to_string(s)},
                                                            {"ownerId", "u" + std::to_string(s * 10)},
                                                            {"memberCount", 10},
                                                            {"locked", s % 3 == 0},
                                                            {"members", members}}));
        }
    }
};

// Arg 0 filters with no search text and no team; Arg 1 searches "jugador_12" within team "GC". The
// directory is built inside the loop, so indexing the 5,000 users is part of the measured time.
// "u0" is the viewing user.
void BM_SceneListFilter(benchmark::State& state) {
    const World world;
    const char* search = state.range(0) ? "jugador_12" : "";
    for (auto _ : state) {
        const SceneDirectory directory(world.users);
        auto rows = directory.listedScenes(world.scenes, "u0", search, state.range(0) ? "GC" : "");
        auto chips = directory.teamChips(world.scenes);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(chips);
    }
}
BENCHMARK(BM_SceneListFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SceneListRedraw(benchmark::State& state) {
    const World world;
    ManualScheduler clock;
    // No connect() is called on this controller; it only serves as a dependency of OwnLines and
    // SceneFlow.
    NetworkController net(clock, QStringLiteral("http://127.0.0.1:9"));
    OwnLines own(QStringLiteral("jugador_0"), net);
    SceneFlow flow(clock, net, own, nullptr, {});
    QWidget panel;
    panel.resize(420, 460);
    // The panel is shown at 420×460, so only the rows that fit in that area are painted.
    SceneListPanel list(&panel, flow, clock, nullptr, [](const QString&) { return QColor(Qt::cyan); });
    panel.show();
    int i = 0;
    for (auto _ : state) {
        // A different search each time, so the rows are really rebuilt.
        flow.setSearch(i++ % 2 ? QStringLiteral("jugador") : QStringLiteral("ugador"));
        list.refresh(world.users, world.scenes, QStringLiteral("u0"));
        // Grabbing the viewport renders it into a pixmap, so painting the visible rows happens
        // inside the measured iteration.
        QPixmap shot = list.list()->viewport()->grab();
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_SceneListRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
