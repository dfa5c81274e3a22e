// The small element helpers of VoiceMedia's two files.
#include "VoiceMediaElements.h"

#include <gst/gst.h>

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

void setWaitsForBlock(GstElement* device, bool waits) {
    if (!GST_IS_BIN(device)) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "async")) {
            g_object_set(device, "async", gboolean(waits), nullptr);
        }
        return;
    }
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(device));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "async")) {
            g_object_set(element, "async", gboolean(waits), nullptr);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

}  // namespace kaleidra::voice
