#pragma once

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace kaleidra::devserver {

// One received Opus stream handed on, still encoded, to any number of source pads
// (each linked to the send side of another peer connection). Each packet is
// rewritten once: the outgoing SSRC and payload type, header extensions left
// behind. It is pushed straight on from the receiving thread: no queue and no
// thread per forwarded stream. It also gathers the RFC 6464 audio levels that
// arrive with the packets.
//
// push() runs on a GStreamer streaming thread; everything else on any thread.
class RtpFanout {
public:
    static constexpr int kOpusPayloadType = 111;

    struct Levels {
        int packets = 0;   // packets that carried a level
        int loud = 0;      // ... at 35 dBov or louder
        int loudest = 127; // lowest -dBov seen
    };

    explicit RtpFanout(std::uint32_t outgoingSsrc) : ssrc_(outgoingSsrc) {}
    ~RtpFanout();
    RtpFanout(const RtpFanout&) = delete;
    RtpFanout& operator=(const RtpFanout&) = delete;

    std::uint32_t outgoingSsrc() const { return ssrc_; }
    void setAudioLevelExtension(int id);  // 0: none
    void setMuted(bool muted);

    // Holds references on the pad and the pipeline until removed. Packets pushed to
    // the pad carry that pipeline's running time; without a pipeline they carry no
    // time and every sink gets the same (read-only) buffer.
    int addSink(GstPad* pad, GstElement* pipeline);
    void removeSink(int id);
    int sinkCount() const;

    void push(GstBuffer* buffer);

    Levels takeLevels();
    std::uint64_t packetsIn() const;
    std::uint64_t packetsOut() const;
    std::optional<std::chrono::steady_clock::time_point> firstPacketAt() const;

private:
    const std::uint32_t ssrc_;
    mutable std::mutex mutex_;
    struct Sink {
        GstPad* pad = nullptr;
        GstElement* pipeline = nullptr;
    };
    std::map<int, Sink> sinks_;
    int nextId_ = 1;
    int levelExtension_ = 0;
    bool muted_ = false;
    Levels levels_;
    std::uint64_t in_ = 0;
    std::uint64_t out_ = 0;
    std::optional<std::chrono::steady_clock::time_point> first_;
};

}  // namespace kaleidra::devserver
