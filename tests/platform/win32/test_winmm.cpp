// The WinMM audio code: the device lists, the microphone test's loopback and its
// failure paths, and the notification sounds. Wine has no audio devices here, so the
// recording paths also run against a scripted winmm table.
#include "Check.h"

#include "WindowsAudioService.h"
#include "WinmmMicrophoneMonitor.h"
#include "WinmmSoundPlayer.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kaleidra::win32;

namespace {

// The scripted driver: what the monitor called, in order, and the headers it queued.
struct Driver {
    // Names of the calls the monitor made, in order; tests read them through count and by direct
    // comparison.
    std::vector<std::string> calls;
    // Results returned by the scripted open and start calls; tests set them to force failures.
    MMRESULT inOpen = MMSYSERR_NOERROR, outOpen = MMSYSERR_NOERROR, inStart = MMSYSERR_NOERROR;
    // Headers as queued by waveInAddBuffer and waveOutWrite, in order; a reused header appears
    // again.
    std::vector<WAVEHDR*> capture, playback;
    // Format passed to the last waveInOpen, and the device ids of the last opens.
    WAVEFORMATEX format{};
    UINT inDevice = 0, outDevice = 0;
    // Device count reported by waveInGetNumDevs, and the index whose caps query fails; -1 fails
    // none.
    int devices = 0;
    int failingCapsQuery = -1;
};
// Shared by the free functions below, because the table holds plain function pointers with no
// context.
Driver driver;

// Fixed handles; inClose compares against kIn to check the monitor closes the handle it was given.
HWAVEIN const kIn = reinterpret_cast<HWAVEIN>(0x10);
HWAVEOUT const kOut = reinterpret_cast<HWAVEOUT>(0x20);

// Records the device and format, rejects any callback mode other than CALLBACK_NULL so the monitor
// has to poll, and writes the handle only on success.
MMRESULT WINAPI inOpen(LPHWAVEIN h, UINT dev, LPCWAVEFORMATEX f, DWORD_PTR, DWORD_PTR, DWORD flags) {
    driver.calls.push_back("waveInOpen");
    driver.inDevice = dev;
    driver.format = *f;
    if (flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
    if (driver.inOpen == MMSYSERR_NOERROR) *h = kIn;
    return driver.inOpen;
}
MMRESULT WINAPI inPrepare(HWAVEIN, LPWAVEHDR h, UINT size) {
    driver.calls.push_back("waveInPrepareHeader");
    // Any header size other than 48 fails with MMSYSERR_INVALPARAM.
    if (size != 48) return MMSYSERR_INVALPARAM;
    h->dwFlags |= WHDR_PREPARED;
    return 0;
}
// Queued headers are kept so tests can complete them later with record.
MMRESULT WINAPI inAdd(HWAVEIN, LPWAVEHDR h, UINT) {
    driver.calls.push_back("waveInAddBuffer");
    driver.capture.push_back(h);
    h->dwFlags |= WHDR_INQUEUE;
    return 0;
}
MMRESULT WINAPI inStart(HWAVEIN) { driver.calls.push_back("waveInStart"); return driver.inStart; }
MMRESULT WINAPI inStop(HWAVEIN) { driver.calls.push_back("waveInStop"); return 0; }
MMRESULT WINAPI inReset(HWAVEIN) { driver.calls.push_back("waveInReset"); return 0; }
MMRESULT WINAPI inUnprepare(HWAVEIN, LPWAVEHDR, UINT) { driver.calls.push_back("waveInUnprepareHeader"); return 0; }
// A handle other than kIn is logged under a different name, so a wrong close shows in the call
// list.
MMRESULT WINAPI inClose(HWAVEIN h) { driver.calls.push_back(h == kIn ? "waveInClose" : "waveInClose(bad)"); return 0; }
MMRESULT WINAPI outOpen(LPHWAVEOUT h, UINT dev, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    driver.calls.push_back("waveOutOpen");
    driver.outDevice = dev;
    if (driver.outOpen == MMSYSERR_NOERROR) *h = kOut;
    return driver.outOpen;
}
MMRESULT WINAPI outPrepare(HWAVEOUT, LPWAVEHDR, UINT) { driver.calls.push_back("waveOutPrepareHeader"); return 0; }
MMRESULT WINAPI outWrite(HWAVEOUT, LPWAVEHDR h, UINT) {
    driver.calls.push_back("waveOutWrite");
    driver.playback.push_back(h);
    h->dwFlags |= WHDR_INQUEUE;
    return 0;
}
MMRESULT WINAPI outReset(HWAVEOUT) { driver.calls.push_back("waveOutReset"); return 0; }
MMRESULT WINAPI outUnprepare(HWAVEOUT, LPWAVEHDR, UINT) { driver.calls.push_back("waveOutUnprepareHeader"); return 0; }
MMRESULT WINAPI outClose(HWAVEOUT) { driver.calls.push_back("waveOutClose"); return 0; }

UINT WINAPI numDevs() { return static_cast<UINT>(driver.devices); }
// Any size other than 80 fails; device 0's name is longer than the copy allows and gets cut, while
// the others are short.
MMRESULT WINAPI inCaps(UINT_PTR n, LPWAVEINCAPSW caps, UINT size) {
    if (size != 80) return MMSYSERR_INVALPARAM;
    if (static_cast<int>(n) == driver.failingCapsQuery) return MMSYSERR_NODRIVER;
    const std::wstring name = n == 0 ? L"Microfono (Realtek High Definition" : L"USB Mic " + std::to_wstring(n);
    wcsncpy(caps->szPname, name.c_str(), 31);  // WinMM cuts names to 31 characters
    return 0;
}

// Resets driver so each test starts with an empty call log and no failures, then fills every
// recording and playback entry of the table.
WinmmApi scripted() {
    driver = Driver{};
    WinmmApi api;
    api.waveInGetNumDevs = numDevs;
    api.waveInGetDevCapsW = inCaps;
    api.waveInOpen = inOpen;
    api.waveInPrepareHeader = inPrepare;
    api.waveInAddBuffer = inAdd;
    api.waveInStart = inStart;
    api.waveInStop = inStop;
    api.waveInReset = inReset;
    api.waveInUnprepareHeader = inUnprepare;
    api.waveInClose = inClose;
    api.waveOutOpen = outOpen;
    api.waveOutPrepareHeader = outPrepare;
    api.waveOutWrite = outWrite;
    api.waveOutReset = outReset;
    api.waveOutUnprepareHeader = outUnprepare;
    api.waveOutClose = outClose;
    return api;
}

// Number of times a call name appears in the log.
int count(const std::string& call) {
    int n = 0;
    for (const auto& c : driver.calls) n += c == call;
    return n;
}

// A recorded block: the driver marks the header done with `bytes` recorded.
void record(WAVEHDR* h, unsigned bytes, short firstSample) {
    // Clears the whole buffer first so only the first sample is non-zero.
    std::memset(h->lpData, 0, h->dwBufferLength);
    std::memcpy(h->lpData, &firstSample, sizeof firstSample);
    h->dwBytesRecorded = bytes;
    // Marks the header done and out of the queue, the state in which the driver leaves a filled
    // header.
    h->dwFlags = (h->dwFlags | WHDR_DONE) & ~static_cast<DWORD>(WHDR_INQUEUE);
}

// Writes a mono, 16-bit, 16 kHz PCM file of 1600 silent samples: 3200 data bytes, a RIFF size of
// 36 + 3200 = 3236, a byte rate of 32000 and a block align of 2.
std::wstring writeWav(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + name;
    const unsigned samples = 1600;
    const unsigned data = samples * 2;
    std::string bytes = "RIFF";
    auto u32 = [&](unsigned v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](unsigned short v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + data);
    bytes += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    bytes += "data";
    u32(data);
    bytes.append(data, '\0');
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return path;
}

}  // namespace

WINTEST(realWinmmWithoutDevices) {
    // bindSystem binds the system winmm; the recording functions, PlaySoundW and Beep must all
    // resolve.
    const WinmmApi api = WinmmApi::bindSystem();
    CHECK(api.hasRecording());
    CHECK(api.PlaySoundW != nullptr);
    CHECK(api.Beep != nullptr);
    WindowsAudioService service(api);
    CHECK(service.getInputDevices().empty());
    CHECK(service.getOutputDevices().empty());

    std::vector<std::string> log;
    WinmmMicrophoneMonitor monitor(api, [&](const std::string& line) { log.push_back(line); });
    CHECK(!monitor.start(0, WinmmMicrophoneMonitor::kWaveMapper));
    CHECK(!monitor.isRunning());
    // Exactly one log line, and it reports the waveInOpen failure.
    CHECK(log.size() == 1 && log[0].rfind("waveInOpen failed: ", 0) == 0);
    // With nothing started, processBuffers reports no work.
    CHECK(!monitor.processBuffers([](const char*, unsigned) {}));
    monitor.stop();  // idle: nothing
}

WINTEST(deviceNamesAndFailedQueries) {
    const WinmmApi api = scripted();
    driver.devices = 3;
    // Devices 0 and 2 answer and device 1 fails; the failed one is skipped, so the list is shorter
    // than the count.
    driver.failingCapsQuery = 1;
    const auto names = WindowsAudioService(api).getInputDevices();
    CHECK(names.size() == 2);
    CHECK(names[0] == L"Microfono (Realtek High Definit");
    CHECK(names[0].size() == 31);
    CHECK(names[1] == L"USB Mic 2");  // device 1 left out: positions shift
}

WINTEST(playbackFailureClosesCapture) {
    const WinmmApi api = scripted();
    driver.outOpen = MMSYSERR_BADDEVICEID;
    std::vector<std::string> log;
    WinmmMicrophoneMonitor monitor(api, [&](const std::string& line) { log.push_back(line); });
    // Output device 7 is passed through unchanged. The call list shows capture opened, playback
    // failing and capture closed, with no header prepared.
    CHECK(!monitor.start(0, 7));
    CHECK(driver.outDevice == 7);
    CHECK((driver.calls == std::vector<std::string>{"waveInOpen", "waveOutOpen", "waveInClose"}));
    // The log carries the numeric MMRESULT that the scripted playback open returned.
    CHECK(log == std::vector<std::string>{"waveOutOpen failed: 2"});
    CHECK(!monitor.isRunning());
}

WINTEST(startFailureReleasesBothSides) {
    const WinmmApi api = scripted();
    // Both opens succeed and all buffers are prepared before waveInStart fails.
    driver.inStart = MMSYSERR_NOMEM;
    std::vector<std::string> log;
    WinmmMicrophoneMonitor monitor(api, [&](const std::string& line) { log.push_back(line); });
    CHECK(!monitor.start(0, WinmmMicrophoneMonitor::kWaveMapper));
    CHECK(log == std::vector<std::string>{"waveInStart failed: 7"});
    // Each side prepared four headers; the failure path unprepares all four and closes each device
    // once.
    CHECK(count("waveInUnprepareHeader") == 4 && count("waveOutUnprepareHeader") == 4);
    CHECK(count("waveInClose") == 1 && count("waveOutClose") == 1);
}

WINTEST(loopbackRun) {
    const WinmmApi api = scripted();
    std::vector<std::string> log;
    WinmmMicrophoneMonitor monitor(api, [&](const std::string& line) { log.push_back(line); });
    // Input device 2 and the wave mapper for output; a second start while running returns true
    // without opening again.
    CHECK(monitor.start(2, WinmmMicrophoneMonitor::kWaveMapper));
    CHECK(monitor.start(0, 0));  // already running
    CHECK(count("waveInOpen") == 1);
    // The wave mapper reaches waveOutOpen as device 0xFFFFFFFF.
    CHECK(driver.inDevice == 2 && driver.outDevice == 0xFFFFFFFFu);
    // 16-bit mono at 16000 Hz: a block align of 2 bytes and 32000 bytes per second.
    CHECK(driver.format.wFormatTag == 1 && driver.format.nChannels == 1 && driver.format.nSamplesPerSec == 16000);
    CHECK(driver.format.wBitsPerSample == 16 && driver.format.nBlockAlign == 2);
    CHECK(driver.format.nAvgBytesPerSec == 32000 && driver.format.cbSize == 0);
    CHECK(driver.capture.size() == 4 && count("waveOutPrepareHeader") == 4);
    // 3200 bytes is 1600 samples, a tenth of a second at 32000 bytes per second.
    for (WAVEHDR* h : driver.capture) CHECK(h->dwBufferLength == 3200);

    // Keeps a copy of the queued capture headers; clearing driver.capture lets the test count
    // which headers are given back.
    std::vector<WAVEHDR*> queued = driver.capture;
    driver.capture.clear();
    std::vector<unsigned> blocks;
    const auto sink = [&](const char* data, unsigned n) {
        blocks.push_back(n);
        // Every block of at least one sample must start with the value that record wrote.
        CHECK(n < 2 || *reinterpret_cast<const short*>(data) == 16384);
    };
    CHECK(!monitor.processBuffers(sink));  // nothing recorded yet
    record(queued[0], 3200, 16384);
    record(queued[1], 0, 0);  // done but empty: given back, not played
    // Returns true once any header is done; only the non-empty block reaches the sink.
    CHECK(monitor.processBuffers(sink));
    CHECK(blocks == std::vector<unsigned>{3200});
    // Both done headers are re-added as they are, since they stay prepared.
    CHECK(driver.capture.size() == 2);  // both given back without a new prepare
    CHECK(count("waveInPrepareHeader") == 4);
    // The recorded block is copied into a playback buffer of the same length.
    CHECK(driver.playback.size() == 1 && driver.playback[0]->dwBufferLength == 3200);
    CHECK(*reinterpret_cast<short*>(driver.playback[0]->lpData) == 16384);

    // Four playback buffers queued: the fifth block is measured but not played.
    for (int i = 0; i < 4; ++i) {
        // The same header is completed four times: the first three fill playback up to four
        // buffers, and the fourth finds none free, so the sink measures it but it is not played.
        record(queued[2], 3200, 16384);
        monitor.processBuffers(sink);
    }
    CHECK(driver.playback.size() == 4);
    CHECK(blocks.size() == 5);
    // Marking one playback header done frees it, and the next block is written into that same
    // header.
    driver.playback[1]->dwFlags |= WHDR_DONE;  // the driver finished one
    record(queued[3], 1600, 16384);
    monitor.processBuffers(sink);
    CHECK(driver.playback.size() == 5 && driver.playback[4] == driver.playback[1]);
    // The reused header carries the new block's length, 1600 bytes.
    CHECK(driver.playback[4]->dwBufferLength == 1600);

    driver.calls.clear();
    // Capture is stopped, reset and released before playback is reset, released and closed, four
    // headers per side.
    monitor.stop();
    const std::vector<std::string> order = {
        "waveInStop", "waveInReset", "waveInUnprepareHeader", "waveInUnprepareHeader", "waveInUnprepareHeader",
        "waveInUnprepareHeader", "waveInClose", "waveOutReset", "waveOutUnprepareHeader", "waveOutUnprepareHeader",
        "waveOutUnprepareHeader", "waveOutUnprepareHeader", "waveOutClose"};
    CHECK(driver.calls == order);
    CHECK(!monitor.isRunning());
    // No error was logged during the whole run.
    CHECK(log.empty());
}

WINTEST(soundsReturnAtOnce) {
    // The player gets an empty table; bind must load the functions it uses.
    WinmmApi api{};
    WinmmSoundPlayer player(api);
    CHECK(player.bind());
    const std::wstring path = writeWav(L"kaleidra_test_notification.wav");
    // playFile returns an empty string on success, without waiting for the sound to end.
    CHECK(player.playFile(path).empty());
    CHECK(player.playFile(path).empty());  // cuts the first one
    CHECK(player.beep(800, 100).empty());
    // PlaySoundW with a null sound stops the one playing, so the file is no longer in use when it
    // is deleted.
    api.PlaySoundW(nullptr, nullptr, 0);   // stop before the file goes
    DeleteFileW(path.c_str());
}

int main() { return kaleidra::wintest::runAll(); }
