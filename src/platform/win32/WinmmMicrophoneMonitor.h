#pragma once

#include "WinmmApi.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kaleidra::win32 {

// The microphone test on WinMM: records 16 kHz mono 16-bit PCM into four 100 ms
// buffers in polling mode (no driver callback) and copies each recorded block
// straight to four playback buffers (loopback). The owner polls every 20 ms and
// computes the level from the blocks it is handed.
//
// The driver fills and drains the buffers on its own threads; this class only reads
// WHDR_DONE / WHDR_INQUEUE and the recorded count, and touches a buffer only when
// its header is done or not queued.
class WinmmMicrophoneMonitor {
public:
    using Log = std::function<void(const std::string&)>;
    using BlockSink = std::function<void(const char* data, unsigned length)>;

    static constexpr unsigned kBuffers = 4;
    static constexpr unsigned kBufferBytes = 3200;  // 100 ms
    static constexpr std::uint32_t kWaveMapper = 0xFFFFFFFFu;

    WinmmMicrophoneMonitor(const WinmmApi& api, Log log);
    ~WinmmMicrophoneMonitor();
    WinmmMicrophoneMonitor(const WinmmMicrophoneMonitor&) = delete;
    WinmmMicrophoneMonitor& operator=(const WinmmMicrophoneMonitor&) = delete;

    // True when the test runs (also when it already did). False, with nothing left
    // open, when a device cannot be opened or recording cannot start.
    bool start(std::uint32_t inputDevice, std::uint32_t outputDevice);
    // Hands every finished recorded block to `block` once, plays it and gives the
    // buffer back to the driver. Returns whether any buffer was handled.
    bool processBuffers(const BlockSink& block);
    // Stops recording and playback in order and frees everything.
    void stop();
    bool isRunning() const { return running_; }

private:
    void playAudio(const char* data, unsigned length);
    void releaseDevices();
    void cleanup();

    const WinmmApi& api_;
    Log log_;
    bool running_ = false;
    HWAVEIN capture_ = nullptr;
    HWAVEOUT playback_ = nullptr;
    WAVEFORMATEX* format_ = nullptr;
    WAVEHDR* captureHeaders_[kBuffers] = {};
    char* captureBuffers_[kBuffers] = {};
    WAVEHDR* playbackHeaders_[kBuffers] = {};
    char* playbackBuffers_[kBuffers] = {};
    unsigned nextPlaybackSlot_ = 0;
};

}  // namespace kaleidra::win32
