/*
 * Registers a GStreamer element type derived from GstBaseTransform that always runs in passthrough
 * mode, so buffers leave exactly as they came. Its two properties only store and return values, so
 * callers that set them succeed. The type is registered on the first makePassThroughJitterBuffer()
 * call, and each element is made with g_object_new on it.
 */
#include "PassThroughJitterBuffer.h"

// GLib names a struct member "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace kaleidra::devserver {

namespace {

struct PassThrough {
    // The parent instance must come first so that GObject casts between PassThrough and its base
    // types line up.
    GstBaseTransform parent;
    guint latency;
    gboolean retransmission;
};
struct PassThroughClass {
    GstBaseTransformClass parent;
};

// Property ids start at 1 because GObject reserves 0.
enum { kLatency = 1, kRetransmission };

GType passThroughType();

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* self = reinterpret_cast<PassThrough*>(object);
    if (id == kLatency) {
        self->latency = g_value_get_uint(value);
    } else if (id == kRetransmission) {
        self->retransmission = g_value_get_boolean(value);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = reinterpret_cast<PassThrough*>(object);
    if (id == kLatency) {
        g_value_set_uint(value, self->latency);
    } else if (id == kRetransmission) {
        g_value_set_boolean(value, self->retransmission);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void classInit(gpointer klass, gpointer) {
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(objectClass, kLatency,
                                    g_param_spec_uint("latency", "Latency", "Kept, not used", 0, G_MAXUINT, 0, flags));
    g_object_class_install_property(
        objectClass, kRetransmission,
        g_param_spec_boolean("do-retransmission", "Retransmission", "Kept, not used", FALSE, flags));
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    // Both pad templates accept any caps, so the element fits whatever stream it is placed in.
    static GstStaticPadTemplate sink = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(elementClass, &sink);
    gst_element_class_add_static_pad_template(elementClass, &src);
    gst_element_class_set_static_metadata(elementClass, "Forwarding pass-through", "Filter/Network/RTP",
                                          "Hands RTP packets on as they arrive", "Kaleidra devserver");
    // When the caps on both sides are the same, the base class forwards input buffers without
    // calling a transform function.
    GST_BASE_TRANSFORM_CLASS(klass)->passthrough_on_same_caps = TRUE;
}

void instanceInit(GTypeInstance* instance, gpointer) {
    // Every instance starts in passthrough, so buffers go downstream unchanged whatever the caps.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(instance), TRUE);
}

GType passThroughType() {
    static gsize type = 0;
    // g_once_init_enter lets exactly one caller register the type, even when the first calls come
    // concurrently; the other callers wait and then read the result.
    if (g_once_init_enter(&type)) {
        const GType registered = g_type_register_static_simple(
            GST_TYPE_BASE_TRANSFORM, "KaleidraForwardPassThrough", sizeof(PassThroughClass), classInit,
            sizeof(PassThrough), instanceInit, GTypeFlags(0));
        g_once_init_leave(&type, registered);
    }
    return type;
}

}  // namespace

// The new element carries a floating reference, as every GstObject does, and the bin it is added
// to takes that reference over.
GstElement* makePassThroughJitterBuffer() { return GST_ELEMENT(g_object_new(passThroughType(), nullptr)); }

}  // namespace kaleidra::devserver
