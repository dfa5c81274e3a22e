/*
 * Runs the microphone loopback test on WinMM in polling mode. start opens capture and playback,
 * allocates four capture and four playback buffers, queues every capture buffer and starts
 * recording. processBuffers, called again and again by the owner, hands each finished capture
 * buffer to a sink, copies it into a free playback buffer and queues it again. stop resets and
 * closes both devices before cleanup frees the memory. Each failure path in start ends in cleanup,
 * so no allocation is left behind.
 */
#include "WinmmMicrophoneMonitor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kaleidra::win32 {

static_assert(sizeof(WAVEHDR) == 48);
static_assert(sizeof(WAVEFORMATEX) == 18);

namespace {
constexpr UINT kHeaderSize = sizeof(WAVEHDR);

// Every block is zero-filled and is released with std::free in cleanup, so each header's flags
// start clear.
template <typename T>
T* zeroed(std::size_t bytes = sizeof(T)) {
    return static_cast<T*>(std::calloc(1, bytes));
}
}  // namespace

WinmmMicrophoneMonitor::WinmmMicrophoneMonitor(const WinmmApi& api, Log log) : api_(api), log_(std::move(log)) {}

// A running monitor closes its devices first. Otherwise only memory can remain, and cleanup frees
// it.
WinmmMicrophoneMonitor::~WinmmMicrophoneMonitor() {
    if (running_) {
        stop();
    } else {
        cleanup();
    }
}

bool WinmmMicrophoneMonitor::start(std::uint32_t inputDevice, std::uint32_t outputDevice) {
    if (running_) return true;
    if (!api_.hasRecording()) {
        log_("Start error: winmm.dll recording functions are not available");
        return false;
    }
    format_ = zeroed<WAVEFORMATEX>();
    if (!format_) {
        log_("Start error: out of memory");
        return false;
    }
    format_->wFormatTag = WAVE_FORMAT_PCM;
    format_->nChannels = 1;
    format_->nSamplesPerSec = 16000;
    format_->wBitsPerSample = 16;
    format_->nBlockAlign = 2;
    // One channel times 2 bytes gives a block align of 2, and 16000 samples per second times 2
    // bytes gives 32000 bytes per second, so a 3200-byte buffer holds 100 ms.
    format_->nAvgBytesPerSec = 32000;
    format_->cbSize = 0;

    MMRESULT result = api_.waveInOpen(&capture_, inputDevice, format_, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        log_("waveInOpen failed: " + std::to_string(result));
        capture_ = nullptr;
        cleanup();
        return false;
    }
    result = api_.waveOutOpen(&playback_, outputDevice, format_, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        log_("waveOutOpen failed: " + std::to_string(result));
        // Capture is already open at this point and has to be closed here, because cleanup only
        // forgets the handles.
        api_.waveInClose(capture_);
        playback_ = nullptr;
        cleanup();
        return false;
    }
    for (unsigned i = 0; i < kBuffers; ++i) {
        captureBuffers_[i] = zeroed<char>(kBufferBytes);
        captureHeaders_[i] = zeroed<WAVEHDR>();
        playbackBuffers_[i] = zeroed<char>(kBufferBytes);
        playbackHeaders_[i] = zeroed<WAVEHDR>();
        if (!captureBuffers_[i] || !captureHeaders_[i] || !playbackBuffers_[i] || !playbackHeaders_[i]) {
            log_("Start error: out of memory");
            // Both devices are open at this point. releaseDevices closes them, and then cleanup
            // frees whatever was allocated so far.
            releaseDevices();
            cleanup();
            return false;
        }
    }
    for (unsigned i = 0; i < kBuffers; ++i) {
        WAVEHDR* header = captureHeaders_[i];
        header->lpData = captureBuffers_[i];
        header->dwBufferLength = kBufferBytes;
        // Capture buffers are prepared and queued now, so the driver can fill them as soon as
        // recording starts. Playback buffers are only prepared here; playAudio writes them one at
        // a time.
        api_.waveInPrepareHeader(capture_, header, kHeaderSize);
        api_.waveInAddBuffer(capture_, header, kHeaderSize);
    }
    for (unsigned i = 0; i < kBuffers; ++i) {
        WAVEHDR* header = playbackHeaders_[i];
        header->lpData = playbackBuffers_[i];
        header->dwBufferLength = kBufferBytes;
        api_.waveOutPrepareHeader(playback_, header, kHeaderSize);
    }
    result = api_.waveInStart(capture_);
    if (result != MMSYSERR_NOERROR) {
        log_("waveInStart failed: " + std::to_string(result));
        releaseDevices();
        cleanup();
        return false;
    }
    running_ = true;
    return true;
}

bool WinmmMicrophoneMonitor::processBuffers(const BlockSink& block) {
    if (!running_ || !capture_) return false;
    bool handled = false;
    for (unsigned i = 0; i < kBuffers; ++i) {
        WAVEHDR* header = captureHeaders_[i];
        if (!(header->dwFlags & WHDR_DONE)) continue;
        // The recorded count is clamped to the buffer size before any bytes are read.
        const unsigned recorded = std::min<unsigned>(header->dwBytesRecorded, kBufferBytes);
        if (recorded > 0) {
            block(header->lpData, recorded);
            playAudio(header->lpData, recorded);
        }
        header->dwBytesRecorded = 0;
        // WHDR_DONE is cleared before the buffer is queued again, so a later pass does not hand
        // out the same block twice.
        header->dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        api_.waveInAddBuffer(capture_, header, kHeaderSize);
        handled = true;
    }
    return handled;
}

void WinmmMicrophoneMonitor::playAudio(const char* data, unsigned length) {
    if (!playback_ || length == 0) return;
    for (unsigned attempt = 0; attempt < kBuffers; ++attempt) {
        // Searches round-robin from nextPlaybackSlot_. With that value at 3, the slots are tried
        // in the order 3, 0, 1, 2.
        const unsigned slot = (nextPlaybackSlot_ + attempt) % kBuffers;
        WAVEHDR* header = playbackHeaders_[slot];
        // A buffer is reusable once the driver has finished with it, or if it was never queued.
        const bool free = (header->dwFlags & WHDR_DONE) || !(header->dwFlags & WHDR_INQUEUE);
        if (!free) continue;
        const unsigned count = std::min(length, kBufferBytes);
        std::memcpy(header->lpData, data, count);
        header->dwBufferLength = count;
        header->dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        const MMRESULT result = api_.waveOutWrite(playback_, header, kHeaderSize);
        if (result != MMSYSERR_NOERROR) log_("waveOutWrite failed: " + std::to_string(result));
        // The next search starts after this slot even when waveOutWrite failed.
        nextPlaybackSlot_ = (slot + 1) % kBuffers;
        return;
    }
    // All four playback buffers are queued: this block is not played.
}

void WinmmMicrophoneMonitor::releaseDevices() {
    if (capture_) {
        api_.waveInStop(capture_);
        // The reset hands the queued headers back to the application, which WinMM requires before
        // they can be unprepared. Each device is closed last.
        api_.waveInReset(capture_);
        for (WAVEHDR* header : captureHeaders_) {
            if (header) api_.waveInUnprepareHeader(capture_, header, kHeaderSize);
        }
        api_.waveInClose(capture_);
        capture_ = nullptr;
    }
    if (playback_) {
        api_.waveOutReset(playback_);
        for (WAVEHDR* header : playbackHeaders_) {
            if (header) api_.waveOutUnprepareHeader(playback_, header, kHeaderSize);
        }
        api_.waveOutClose(playback_);
        playback_ = nullptr;
    }
}

void WinmmMicrophoneMonitor::stop() {
    if (!running_) return;
    running_ = false;
    releaseDevices();
    cleanup();
}

// Can run more than once: std::free ignores null, and every pointer is nulled after it is freed.
// It also resets the playback slot, so a restart begins at slot 0.
void WinmmMicrophoneMonitor::cleanup() {
    running_ = false;
    for (unsigned i = 0; i < kBuffers; ++i) {
        std::free(captureHeaders_[i]);
        std::free(captureBuffers_[i]);
        std::free(playbackHeaders_[i]);
        std::free(playbackBuffers_[i]);
        captureHeaders_[i] = playbackHeaders_[i] = nullptr;
        captureBuffers_[i] = playbackBuffers_[i] = nullptr;
    }
    std::free(format_);
    format_ = nullptr;
    capture_ = nullptr;
    playback_ = nullptr;
    nextPlaybackSlot_ = 0;
}

}  // namespace kaleidra::win32
