#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kaleidra::voice {

// Does, on a thread of its own, the one-time work the first WebRTC connection of a
// process would otherwise wait for: loading GStreamer's WebRTC plugins and making
// the DTLS certificate (GStreamer makes one per process; it takes up to a few
// hundred ms of CPU). Start it as soon as a connection is likely.
class WebRtcWarmUp {
public:
    // `plugins`: element factories whose plugins are loaded too (the audio chain's).
    explicit WebRtcWarmUp(std::vector<std::string> plugins = {}) : plugins_(std::move(plugins)) {}
    WebRtcWarmUp(const WebRtcWarmUp&) = delete;
    WebRtcWarmUp& operator=(const WebRtcWarmUp&) = delete;
    ~WebRtcWarmUp();  // waits for the thread

    // The first call starts the thread; later calls do nothing.
    void start();
    bool started() const { return thread_.joinable(); }
    bool finished() const { return finished_.load(); }

private:
    std::vector<std::string> plugins_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace kaleidra::voice
