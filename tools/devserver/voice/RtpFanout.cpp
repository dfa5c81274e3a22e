/*
 * Forwards one received Opus RTP stream to a changing set of output pads. addSink and removeSink
 * keep a mutex-guarded map of referenced pads and optional pipelines. push, called per packet,
 * takes a referenced snapshot of that map under the lock, builds one rewritten packet, and pushes
 * it to each snapshot entry after the lock is released. The same lock guards the mute flag, the
 * audio-level extension id, the level tally drained by takeLevels, and the counters read by the
 * accessors. The destructor releases every sink still registered.
 */
#include "RtpFanout.h"

// GLib names a struct member "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#pragma pop_macro("signals")

#include <vector>

namespace kaleidra::devserver {

namespace {
// Drops the references taken by addSink or by push's snapshot; a sink without a pipeline holds
// only its pad reference.
void release(GstPad* pad, GstElement* pipeline) {
    gst_object_unref(pad);
    if (pipeline) gst_object_unref(pipeline);
}
}  // namespace

RtpFanout::~RtpFanout() {
    for (auto& [id, sink] : sinks_) release(sink.pad, sink.pipeline);
}

void RtpFanout::setAudioLevelExtension(int id) {
    std::lock_guard lock(mutex_);
    // Ids outside 1..14 become 0, which push reads as no level extension; one-byte RTP header
    // extensions carry ids 1 to 14.
    levelExtension_ = (id >= 1 && id <= 14) ? id : 0;
}

void RtpFanout::setMuted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
}

int RtpFanout::addSink(GstPad* pad, GstElement* pipeline) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so 0 is never a sink id and callers can keep 0 to mean no
    // sink.
    const int id = nextId_++;
    sinks_[id] = Sink{GST_PAD(gst_object_ref(pad)), pipeline ? GST_ELEMENT(gst_object_ref(pipeline)) : nullptr};
    return id;
}

void RtpFanout::removeSink(int id) {
    // The sink is copied out and erased under the lock but released after it, so the unref never
    // runs while the mutex is held.
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        const auto it = sinks_.find(id);
        if (it == sinks_.end()) return;
        sink = it->second;
        sinks_.erase(it);
    }
    release(sink.pad, sink.pipeline);
}

int RtpFanout::sinkCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sinks_.size());
}

void RtpFanout::push(GstBuffer* buffer) {
    GstRTPBuffer in = GST_RTP_BUFFER_INIT;
    // A buffer that does not map as RTP is dropped and not counted.
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &in)) return;

    std::vector<Sink> targets;
    {
        std::lock_guard lock(mutex_);
        // Every mapped packet counts in in_, muted or not, and the first one sets first_.
        ++in_;
        if (!first_) first_ = std::chrono::steady_clock::now();
        if (levelExtension_ != 0) {
            gpointer data = nullptr;
            guint size = 0;
            if (gst_rtp_buffer_get_extension_onebyte_header(&in, static_cast<guint8>(levelExtension_), 0, &data, &size) &&
                size >= 1) {
                // The low seven bits are the level in -dBov, 0 loudest and 127 silent; a byte 0x9E
                // has level 30, which counts as loud (30 <= 35) and lowers loudest to 30 if it was
                // higher.
                const int level = static_cast<const guint8*>(data)[0] & 0x7f;
                ++levels_.packets;
                if (level <= 35) ++levels_.loud;
                if (level < levels_.loudest) levels_.loudest = level;
            }
        }
        // While muted no snapshot is taken, so nothing is forwarded and out_ does not grow, but
        // levels are still tallied.
        if (!muted_) {
            targets.reserve(sinks_.size());
            for (auto& [id, sink] : sinks_) {
                // Each target gets its own references, so a sink removed meanwhile stays valid
                // until its push below finishes and release drops them.
                targets.push_back(Sink{GST_PAD(gst_object_ref(sink.pad)),
                                       sink.pipeline ? GST_ELEMENT(gst_object_ref(sink.pipeline)) : nullptr});
            }
            // out_ counts packet copies: with three sinks it grows by three per packet.
            out_ += sinks_.size();
        }
    }
    // With no targets the input is unmapped and no output buffer is allocated.
    if (targets.empty()) {
        gst_rtp_buffer_unmap(&in);
        return;
    }

    const guint payloadLength = gst_rtp_buffer_get_payload_len(&in);
    // The new packet has no extension, padding or CSRCs, so incoming header extensions, the audio
    // level included, are not forwarded.
    GstBuffer* outBuffer = gst_rtp_buffer_new_allocate(payloadLength, 0, 0);
    GstRTPBuffer out = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(outBuffer, GST_MAP_WRITE, &out)) {
        gst_rtp_buffer_set_marker(&out, gst_rtp_buffer_get_marker(&in));
        // Payload type and SSRC are forced to the fanout's own values while marker, sequence and
        // timestamp are kept, so listeners see one steady stream per fanout whatever the sender
        // used.
        gst_rtp_buffer_set_payload_type(&out, kOpusPayloadType);
        gst_rtp_buffer_set_seq(&out, gst_rtp_buffer_get_seq(&in));
        gst_rtp_buffer_set_timestamp(&out, gst_rtp_buffer_get_timestamp(&in));
        gst_rtp_buffer_set_ssrc(&out, ssrc_);
        memcpy(gst_rtp_buffer_get_payload(&out), gst_rtp_buffer_get_payload(&in), payloadLength);
        gst_rtp_buffer_unmap(&out);
    }
    gst_rtp_buffer_unmap(&in);
    // Timestamps are cleared here; sinks with a pipeline get that pipeline's running time below,
    // the others keep none.
    GST_BUFFER_PTS(outBuffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(outBuffer) = GST_CLOCK_TIME_NONE;

    for (const Sink& sink : targets) {
        GstBuffer* next = nullptr;
        if (sink.pipeline) {
            next = gst_buffer_copy(outBuffer);  // own timestamps, shared bytes
            const GstClockTime now = gst_element_get_current_running_time(sink.pipeline);
            GST_BUFFER_PTS(next) = now;
            GST_BUFFER_DTS(next) = now;
        } else {
            next = gst_buffer_ref(outBuffer);  // read only behind: every sink shares it
        }
        gst_pad_push(sink.pad, next);  // a closing connection answers "flushing": nothing to do
        release(sink.pad, sink.pipeline);
    }
    // Drops the allocation reference; buffers handed to sinks stay alive through their own
    // references.
    gst_buffer_unref(outBuffer);
}

RtpFanout::Levels RtpFanout::takeLevels() {
    std::lock_guard lock(mutex_);
    // Returns the tally since the last call and resets it (loudest back to 127), so each call
    // covers one interval.
    Levels taken = levels_;
    levels_ = Levels{};
    return taken;
}

std::uint64_t RtpFanout::packetsIn() const {
    std::lock_guard lock(mutex_);
    return in_;
}

std::uint64_t RtpFanout::packetsOut() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::optional<std::chrono::steady_clock::time_point> RtpFanout::firstPacketAt() const {
    std::lock_guard lock(mutex_);
    return first_;
}

}  // namespace kaleidra::devserver
