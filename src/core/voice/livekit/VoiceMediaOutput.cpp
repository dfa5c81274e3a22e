// VoiceMedia's output device: the sink is made when the pipeline starts and swapped
// while a call runs; plus the small element helpers both files use.
#include "VoiceMedia.h"
#include "VoiceMediaElements.h"

#include <gst/gst.h>

#include <utility>

namespace kaleidra::voice {

GstElement* firstWorking(std::initializer_list<const char*> factories, const std::optional<QString>& device) {
    for (const char* name : factories) {
        GstElement* element = gst_element_factory_make(name, nullptr);
        if (!element) continue;
        if (device && g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device")) {
            g_object_set(element, "device", device->toUtf8().constData(), nullptr);
        }
        // An element that cannot open its device or server is passed over.
        if (gst_element_set_state(element, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
            continue;
        }
        return element;
    }
    return nullptr;
}

GstElement* parseBin(const QString& description, QString* error) {
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &err);
    if (err) {
        if (error) *error = QString::fromUtf8(err->message);
        g_error_free(err);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

void setDeviceBuffers(GstElement* element, qint64 bufferUs, qint64 segmentUs) {
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (bufferUs > 0 && g_object_class_find_property(type, "buffer-time")) {
        g_object_set(element, "buffer-time", gint64(bufferUs), nullptr);
    }
    if (segmentUs > 0 && g_object_class_find_property(type, "latency-time")) {
        g_object_set(element, "latency-time", gint64(segmentUs), nullptr);
    }
}

GstElement* VoiceMedia::makeSink() {
    if (!media_.playbackLaunch.isEmpty()) return parseBin(media_.playbackLaunch, nullptr);
    GstElement* sink = firstWorking({"pulsesink", "wasapi2sink", "autoaudiosink"}, outputDevice_);
    if (!sink) return gst_element_factory_make("fakesink", nullptr);
    // PulseAudio's default 200 ms playback buffer would be most of the delay.
    setDeviceBuffers(sink, kOutputBufferUs, kDeviceSegmentUs);
    return sink;
}

namespace {

// One pending swap, carried out when the playback chain's output pad is between
// two buffers: whatever sink is linked then is replaced by `next`.
struct OutputSwap {
    GstElement* pipeline;  // ref
    GstElement* next;      // ref, floating ownership taken
};

GstPadProbeReturn swapOutput(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* swap = static_cast<OutputSwap*>(data);
    GstElement* next = std::exchange(swap->next, nullptr);
    if (!next) return GST_PAD_PROBE_REMOVE;
    if (GstPad* peer = gst_pad_get_peer(pad)) {
        GstElement* old = gst_pad_get_parent_element(peer);
        gst_pad_unlink(pad, peer);
        gst_object_unref(peer);
        if (old) {
            gst_element_set_locked_state(old, TRUE);
            gst_bin_remove(GST_BIN(swap->pipeline), old);
            gst_element_set_state(old, GST_STATE_NULL);
            gst_object_unref(old);
        }
    }
    gst_bin_add(GST_BIN(swap->pipeline), next);
    gst_object_unref(next);  // the pipeline holds it
    GstPad* in = gst_element_get_static_pad(next, "sink");
    if (in) {
        gst_pad_link(pad, in);
        gst_object_unref(in);
    }
    gst_element_sync_state_with_parent(next);
    return GST_PAD_PROBE_REMOVE;
}

void freeSwap(gpointer data) {
    auto* swap = static_cast<OutputSwap*>(data);
    if (swap->next) {
        gst_element_set_state(swap->next, GST_STATE_NULL);
        gst_object_unref(swap->next);
    }
    gst_object_unref(swap->pipeline);
    delete swap;
}

}  // namespace

void VoiceMedia::setOutputDevice(const std::optional<QString>& deviceId) {
    if (deviceId == outputDevice_) return;
    outputDevice_ = deviceId;
    if (!sinkBin_ || !playback_) return;  // not started: the start takes it
    // Opened here on the UI thread; only the relinking waits for the streaming thread.
    GstElement* next = makeSink();
    if (!next) return;
    gst_object_ref_sink(next);
    GstPad* out = gst_element_get_static_pad(playback_, "src");
    if (!out) {
        gst_element_set_state(next, GST_STATE_NULL);
        gst_object_unref(next);
        return;
    }
    auto* swap = new OutputSwap{GST_ELEMENT(gst_object_ref(pipeline_)), next};
    sinkBin_ = next;
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_IDLE, swapOutput, swap, freeSwap);
    gst_object_unref(out);
}

}  // namespace kaleidra::voice
