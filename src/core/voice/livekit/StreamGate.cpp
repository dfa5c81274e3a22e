/*
 * Gates incoming RTP inside a webrtc element's rtpbin so that only SSRCs admitted from an SDP
 * pass. The constructor puts buffer probes on existing and future recv_rtp_sink_ pads. Each probe
 * owns a heap copy of the shared_ptr to State, so State lives as long as any probe does. Probes
 * run on GStreamer streaming threads, so admit replaces the allowed set under the same mutex that
 * passes locks.
 */
#include "StreamGate.h"

#include <gst/gst.h>

#include <QStringList>

namespace kaleidra::voice {

namespace {

GstPadProbeReturn onBuffers(GstPad*, GstPadProbeInfo* info, gpointer user) {
    auto& state = **static_cast<std::shared_ptr<StreamGate::State>*>(user);
    auto passes = [&state](GstBuffer* buffer) {
        GstMapInfo map;
        // A buffer that cannot be mapped passes.
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return true;
        const bool ok = StreamGate::passes(state, map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        return ok;
    };
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        return passes(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        bool all = true;
        // If every buffer in the list passes, the list goes on untouched.
        for (guint i = 0; i < gst_buffer_list_length(list) && all; ++i) all = passes(gst_buffer_list_get(list, i));
        if (all) return GST_PAD_PROBE_OK;
        list = gst_buffer_list_make_writable(list);
        // Removal runs from the back, so the remaining indices stay valid.
        for (guint i = gst_buffer_list_length(list); i-- > 0;) {
            if (!passes(gst_buffer_list_get(list, i))) gst_buffer_list_remove(list, i, 1);
        }
        // gst_buffer_list_make_writable may return a different list, so the probe data is pointed
        // at it.
        GST_PAD_PROBE_INFO_DATA(info) = list;
        return gst_buffer_list_length(list) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

void watch(GstPad* pad, const std::shared_ptr<StreamGate::State>& state) {
    gchar* name = gst_pad_get_name(pad);
    // Only sink pads named recv_rtp_sink_ are watched, which means incoming RTP only.
    const bool rtpIn = GST_PAD_DIRECTION(pad) == GST_PAD_SINK && g_str_has_prefix(name, "recv_rtp_sink_");
    g_free(name);
    if (!rtpIn) return;
    // The destroy notify frees this probe's shared_ptr copy when the probe goes away.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onBuffers,
                      new std::shared_ptr<StreamGate::State>(state),
                      [](gpointer user) { delete static_cast<std::shared_ptr<StreamGate::State>*>(user); });
}

}  // namespace

StreamGate::StreamGate(GstElement* webrtc) : state_(std::make_shared<State>()) {
    if (!webrtc || !GST_IS_BIN(webrtc)) return;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!rtpbin) return;
    g_signal_connect_data(
        rtpbin, "pad-added",
        G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer user) {
            watch(pad, *static_cast<std::shared_ptr<State>*>(user));
        }),
        new std::shared_ptr<State>(state_),
        [](gpointer user, GClosure*) { delete static_cast<std::shared_ptr<State>*>(user); }, GConnectFlags(0));
    GstIterator* pads = gst_element_iterate_sink_pads(rtpbin);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        watch(GST_PAD(g_value_get_object(&item)), state_);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    gst_object_unref(rtpbin);
}

void StreamGate::admit(const QString& sdp) {
    const auto ssrcs = ssrcsOf(sdp);
    std::lock_guard lock(state_->mutex);
    // With no SSRC set, because some sending audio section names none, every packet passes.
    state_->any = !ssrcs;
    state_->ssrcs = ssrcs.value_or(QSet<quint32>{});
}

// Returns nullopt if any audio section that may send lists no a=ssrc line. Otherwise it returns
// every audio SSRC listed.
std::optional<QSet<quint32>> StreamGate::ssrcsOf(const QString& sdp) {
    QSet<quint32> ssrcs;
    bool audio = false;
    bool sends = true;
    bool named = false;
    bool unnamed = false;
    auto close = [&] {
        if (audio && sends && !named) unnamed = true;
    };
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            close();
            // Port 0 is no refusal here: bundled sections carry it.
            audio = line.startsWith(QLatin1String("m=audio"));
            sends = true;
            named = false;
        } else if (line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive")) {
            // recvonly and inactive sections never count as unnamed.
            sends = false;
        } else if (audio && line.startsWith(QLatin1String("a=ssrc:"))) {
            bool ok = false;
            // Example: "a=ssrc:1234 cname:x" gives 1234. A value that does not parse is skipped.
            const quint32 ssrc = line.mid(7).section(QLatin1Char(' '), 0, 0).toUInt(&ok);
            if (ok) {
                ssrcs.insert(ssrc);
                named = true;
            }
        }
    }
    close();
    if (unnamed) return std::nullopt;
    return ssrcs;
}

bool StreamGate::passes(State& state, const quint8* data, std::size_t size) {
    // Not RTP version 2, or RTCP (packet types 200-204 where RTP has marker + type): not ours to judge.
    if (size < 12 || (data[0] >> 6) != 2 || (data[1] >= 200 && data[1] <= 204)) return true;
    // The SSRC is bytes 8 to 11 of the RTP header, read big-endian.
    const quint32 ssrc = quint32(data[8]) << 24 | quint32(data[9]) << 16 | quint32(data[10]) << 8 | quint32(data[11]);
    std::lock_guard lock(state.mutex);
    return state.any || state.ssrcs.contains(ssrc);
}

}  // namespace kaleidra::voice
