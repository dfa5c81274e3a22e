// Microphone-test figures on the real GStreamer stack, against a private
// PulseAudio server (run through measure.sh):
//  - loopback latency: clicks played into the virtual microphone's feed are heard
//    on the feed's monitor and, after the mic test's loopback, on the null sink's
//    monitor; the difference of the two arrival times is the loopback's delay;
//  - CPU of this process while the test runs (the tone comes from another process)
//    and while it is stopped.
#include "../support/ProcessFigures.h"
#include "core/common/QtScheduler.h"
#include "core/voice/MicrophoneMonitor.h"
#include "platform/audio/linux/GstAudioSystem.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace kaleidra;
using Clock = std::chrono::steady_clock;

using kaleidra::bench::cpuSeconds;

namespace {

// Records the arrival time of every click (a jump above the threshold after quiet).
class ClickListener {
public:
    // Builds a capture pipeline that reads the named PulseAudio source as 16 kHz mono S16LE into
    // an appsink. The small buffer-time (20 ms) and latency-time (5 ms), given in microseconds,
    // together with sync=false, keep a sample's arrival close to its capture. The worker thread
    // starts in the constructor body, so every member, including mutex_ and clicks_ declared after
    // thread_, is already constructed when run() begins.
    explicit ClickListener(const char* source) {
        const std::string description = std::string("pulsesrc device=") + source +
                                        " buffer-time=20000 latency-time=5000 ! "
                                        "audio/x-raw,format=S16LE,rate=16000,channels=1 ! appsink name=out sync=false";
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        // gst_bin_get_by_name returns a new reference, which the destructor releases separately
        // from the pipeline's.
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        thread_ = std::thread([this] { run(); });
    }
    // Order matters: stop_ is set first, and the worker sees it within one 50 ms pull timeout, so
    // join() returns; only after the join are the references dropped that run() still uses.
    ~ClickListener() {
        stop_ = true;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        thread_.join();
        gst_object_unref(sink_);
        gst_object_unref(pipeline_);
    }
    // Returns a copy taken under the lock, so the caller can read while the worker may still
    // append.
    std::vector<Clock::time_point> clicks() {
        std::lock_guard lock(mutex_);
        return clicks_;
    }

private:
    // A sample counts as loud above 4000 in magnitude. A click is recorded only where a sample
    // turns loud after quiet and the last loud-to-quiet change is more than 150 ms old, so the
    // ringing of one click is not counted twice. quietSince is stamped with the buffer's arrival
    // time, not the sample's own time.
    void run() {
        Clock::time_point quietSince = Clock::now();
        bool loud = false;
        while (!stop_) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 50 * GST_MSECOND);
            if (!sample) continue;
            const auto arrived = Clock::now();
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* s = reinterpret_cast<const std::int16_t*>(map.data);
                const gsize n = map.size / 2;
                for (gsize i = 0; i < n; ++i) {
                    const bool now = std::abs(int(s[i])) > 4000;
                    if (now && !loud && arrived - quietSince > std::chrono::milliseconds(150)) {
                        // The sample's own time: the buffer's end arrived now.
                        const auto offset = std::chrono::microseconds((n - i) * 1000000 / 16000);
                        std::lock_guard lock(mutex_);
                        clicks_.push_back(arrived - offset);
                    }
                    if (!now && loud) quietSince = arrived;
                    loud = now;
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }

    // pipeline_ and sink_ each hold one reference owned by this object; mutex_ guards clicks_,
    // which the worker appends to and clicks() copies.
    GstElement* pipeline_;
    GstElement* sink_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> clicks_;
};

// Runs a nested Qt event loop for the given time, so timers and queued work, the mic test's
// included, keep running while main waits.
void runFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The tone is played by a separate gst-launch-1.0 process into the feed sink, so its CPU is not
// counted here. The caller owns the returned process and must hand it to stopFeed.
QProcess* startFeed(const char* wave) {
    auto* feed = new QProcess;
    feed->start("gst-launch-1.0", {"-q", "audiotestsrc", "is-live=true", QString("wave=%1").arg(wave),
                                   "volume=0.8", "!", "audioconvert", "!", "pulsesink", "device=kaleidra_tone_feed"});
    feed->waitForStarted();
    return feed;
}

// terminate() sends SIGTERM on Unix; up to 3 s is allowed for the exit before the object is
// deleted.
void stopFeed(QProcess* feed) {
    feed->terminate();
    feed->waitForFinished(3000);
    delete feed;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    GstAudioSystem system;
    QtScheduler scheduler;
    MicrophoneMonitor monitor(system, scheduler);
    const auto numbered = system.numberedDevices();
    // indexOf gives -1 when the name is absent, and the cast turns that into the largest uint32
    // value, which the check below catches.
    const auto input = static_cast<std::uint32_t>(numbered.inputs.indexOf("Kaleidra_Virtual_Mic"));
    const auto output = static_cast<std::uint32_t>(numbered.outputs.indexOf("Kaleidra_Null_Output"));
    if (input == std::uint32_t(-1) || output == std::uint32_t(-1)) {
        std::fprintf(stderr, "the private PulseAudio's devices are missing\n");
        return 1;
    }

    // Latency: ticks (one short click per second) through the loopback.
    double worstMs = 0, sumMs = 0;
    int pairs = 0;
    {
        // Both listeners start before the mic test, so early clicks are not missed. They live only
        // in this block, so their capture threads are gone before CPU is measured further down.
        ClickListener direct("kaleidra_tone_feed.monitor");
        ClickListener looped("kaleidra_null.monitor");
        // The level callback is not needed for latency.
        if (!monitor.start(input, output, [](double) {})) return 1;
        // 500 ms settle before the feed starts; 10.5 s of ticks gives about ten clicks, and the
        // 500 ms after stopping the feed lets the last looped click arrive.
        runFor(std::chrono::milliseconds(500));
        QProcess* feed = startFeed("ticks");
        runFor(std::chrono::milliseconds(10500));
        stopFeed(feed);
        runFor(std::chrono::milliseconds(500));
        monitor.stop();
        const auto a = direct.clicks();
        const auto b = looped.clicks();
        // Pairs each sent click with the first looped click at or after it. Gaps above one second
        // are skipped, since at one tick per second such a match would belong to a later click.
        // Example: sent at t and heard at t + 180 ms counts as 180 ms.
        for (const auto& sent : a) {
            // The first loopback click after this one, within a second.
            const auto heard = std::find_if(b.begin(), b.end(), [&](const auto& t) { return t >= sent; });
            if (heard == b.end() || *heard - sent > std::chrono::seconds(1)) continue;
            const double ms = std::chrono::duration<double, std::milli>(*heard - sent).count();
            worstMs = std::max(worstMs, ms);
            sumMs += ms;
            ++pairs;
        }
        std::printf("clicks sent %zu, heard after the loopback %zu, paired %d\n", a.size(), b.size(), pairs);
    }
    // Stops here before the mean below would divide by zero pairs.
    if (pairs == 0) {
        std::printf("no click came through the loopback\n");
        return 1;
    }
    std::printf("loopback latency: mean %.0f ms, worst %.0f ms (goal <= 250 ms)\n", sumMs / pairs, worstMs);

    // CPU while the test runs on a steady tone, and while it is stopped.
    QProcess* feed = startFeed("sine");
    double levelSum = 0;
    int reports = 0;
    // The mic test is restarted, this time summing the reported levels to show that reports keep
    // coming.
    monitor.start(input, output, [&](double level) {
        levelSum += level;
        ++reports;
    });
    // A one-second warm-up is left out of the measured window.
    runFor(std::chrono::milliseconds(1000));
    double before = cpuSeconds();
    auto started = Clock::now();
    runFor(std::chrono::milliseconds(10000));
    // CPU seconds used over wall seconds elapsed, as a percentage of one core. Example: 0.2 s of
    // CPU over 10 s is 2 %.
    const double runningPct =
        100.0 * (cpuSeconds() - before) / std::chrono::duration<double>(Clock::now() - started).count();
    // The mic test and then the feed are stopped, and 500 ms passes before the idle window begins.
    monitor.stop();
    stopFeed(feed);
    runFor(std::chrono::milliseconds(500));
    before = cpuSeconds();
    started = Clock::now();
    runFor(std::chrono::milliseconds(5000));
    const double stoppedPct =
        100.0 * (cpuSeconds() - before) / std::chrono::duration<double>(Clock::now() - started).count();
    // With no reports, 0.0 is printed instead of dividing by zero.
    std::printf("level reports %d (mean level %.2f)\n", reports, reports ? levelSum / reports : 0.0);
    std::printf("CPU while testing: %.2f %% of a core (goal <= 3 %%); stopped: %.2f %%\n", runningPct, stoppedPct);
    // Only the worst latency and the CPU while testing decide the outcome; the stopped figure is
    // printed only. Exit code 2 tells a missed goal apart from the setup failures that return 1.
    const bool ok = worstMs <= 250 && runningPct <= 3.0;
    std::printf("%s\n", ok ? "within the goals" : "OUTSIDE the goals");
    return ok ? 0 : 2;
}
