/*
 * Plays notification sounds through short-lived GStreamer pipelines, one slot for WAV files and
 * one for beeps. Each playFile() or beep() builds a pipeline and hands it to start(). start()
 * replaces whatever the slot held and attaches a BusRelay whose handler runs on this object's
 * thread. That handler releases the slot on end of stream or error, and logs the error. bind()
 * only checks that the needed element factories exist, so missing plugins are reported before any
 * sound is asked for.
 */
#include "GstSoundPlayer.h"

#include "GstSupport.h"
#include "core/common/Logger.h"

namespace kaleidra {

GstSoundPlayer::GstSoundPlayer(QObject* parent) : QObject(parent) {}

GstSoundPlayer::~GstSoundPlayer() {
    // Destroying the relays here keeps any message still queued for this object from reaching a
    // handler after destruction.
    release(wav_);
    release(beep_);
}

std::optional<QString> GstSoundPlayer::bind() {
    if (auto error = gstsupport::ensureInitialized()) return error;
    // Looks the factories up without building anything and reports the first one missing.
    for (const char* factory : {"filesrc", "wavparse", "audioconvert", "audioresample", "pulsesink", "audiotestsrc"}) {
        GstElementFactory* found = gst_element_factory_find(factory);
        if (!found) return QStringLiteral("GStreamer element %1 is missing").arg(factory);
        gst_object_unref(found);
    }
    return std::nullopt;
}

void GstSoundPlayer::release(Slot& slot) {
    // The relay goes first so that messages posted while the pipeline shuts down are not
    // delivered. Clearing the pointer makes a second release do nothing.
    slot.relay.reset();
    if (!slot.pipeline) return;
    gst_element_set_state(slot.pipeline, GST_STATE_NULL);
    gst_object_unref(slot.pipeline);
    slot.pipeline = nullptr;
}

std::optional<QString> GstSoundPlayer::start(Slot& slot, GstElement* pipeline, const QString& what) {
    // Starting in a busy slot cuts the sound playing there.
    release(slot);
    slot.pipeline = pipeline;
    GstBus* bus = gst_element_get_bus(pipeline);
    // The handler holds the slot by reference. The relay lives inside that slot, so it cannot
    // outlive it.
    slot.relay = std::make_unique<gstsupport::BusRelay>(bus, this, [this, &slot, what](GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            klog(QStringLiteral("[NotificationSound] Failed to play %1: ").arg(what) + gstsupport::errorText(message));
            release(slot);
            break;
        case GST_MESSAGE_EOS:
            release(slot);
            break;
        default:
            break;
        }
    });
    gst_object_unref(bus);
    // start() owns the pipeline from here: on failure release() unrefs it, otherwise the slot
    // keeps it until the handler sees its end.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        release(slot);
        return QStringLiteral("the sound could not start (no audio output)");
    }
    return std::nullopt;
}

std::optional<QString> GstSoundPlayer::playFile(const QString& path) {
    if (auto error = gstsupport::ensureInitialized()) return error;
    GstElement* pipeline = gst_pipeline_new("notification-sound");
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* parse = gst_element_factory_make("wavparse", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    // Null elements are skipped so that unreffing the pipeline below frees whatever was created.
    for (GstElement* e : {source, parse, convert, resample, sink}) {
        if (e) gst_bin_add(GST_BIN(pipeline), e);
    }
    if (!source || !parse || !convert || !resample || !sink) {
        gst_object_unref(pipeline);
        return QStringLiteral("GStreamer's WAV playing elements are missing");
    }
    const QByteArray location = path.toUtf8();
    g_object_set(source, "location", location.constData(), nullptr);
    g_object_set(sink, "client-name", "Kaleidra", nullptr);
    // wavparse has its source pad from the start in current versions; older ones add it
    // once the header is read.
    bool linked = gst_element_link(source, parse) && gst_element_link_many(convert, resample, sink, nullptr);
    if (linked && !gst_element_link(parse, convert)) {
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK. The linked check keeps a second pad from replacing the first link. convert
        // is passed as user data and stays alive as long as the pipeline holds it.
        g_signal_connect(parse, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer next) {
                             GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(next), "sink");
                             if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
                             gst_object_unref(sinkPad);
                         }),
                         convert);
    }
    if (!linked) {
        gst_object_unref(pipeline);
        return QStringLiteral("the sound's pipeline could not be linked");
    }
    return start(wav_, pipeline, QStringLiteral("Windows WAV"));
}

std::optional<QString> GstSoundPlayer::beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    if (auto error = gstsupport::ensureInitialized()) return error;
    constexpr int kRate = 16000;
    GstElement* pipeline = gst_pipeline_new("beep");
    GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    for (GstElement* e : {tone, caps, convert, sink}) {
        if (e) gst_bin_add(GST_BIN(pipeline), e);
    }
    if (!tone || !caps || !convert || !sink) {
        gst_object_unref(pipeline);
        return QStringLiteral("GStreamer's tone elements are missing");
    }
    // Whole tone in one buffer: 250 ms at 16 kHz is 4000 samples. The floor of 1 keeps a zero
    // duration from asking for an empty buffer.
    const int samples = static_cast<int>(std::max<std::uint32_t>(1, durationMs * kRate / 1000));
    // With num-buffers 1 the source sends that one buffer and then end of stream, which makes the
    // handler release the beep's slot.
    g_object_set(tone, "freq", double(frequencyHz), "volume", 0.4, "samplesperbuffer", samples, "num-buffers", 1,
                 nullptr);
    // Fixing the rate at 16 kHz makes samplesperbuffer match the requested duration.
    GstCaps* format = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, kRate, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(caps, "caps", format, nullptr);
    gst_caps_unref(format);
    g_object_set(sink, "client-name", "Kaleidra", nullptr);
    if (!gst_element_link_many(tone, caps, convert, sink, nullptr)) {
        gst_object_unref(pipeline);
        return QStringLiteral("the beep's pipeline could not be linked");
    }
    return start(beep_, pipeline, QStringLiteral("Windows beep"));
}

}  // namespace kaleidra
