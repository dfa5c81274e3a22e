/*
 * Runs the microphone test as one GStreamer pipeline, built and started by open() on the numbered
 * devices that GstAudioSystem enumerates now. Capture goes through a tee to playback and to an
 * appsink. poll() pulls the appsink's blocks, drains the pipeline's bus and now and then checks
 * that the streams still sit on the chosen devices. Its first failure ends the test. close() tears
 * the pipeline down, and open() and the destructor call it first.
 */
#include "GstMicLoopback.h"

#include "GstAudioSystem.h"
#include "GstSupport.h"

#include <gst/app/gstappsink.h>

namespace kaleidra {

namespace {

// The pulse names of the devices behind the two numbers; false when a number
// names no device (kWaveMapper and an empty output id mean the default output).
bool devicesFor(const DeviceEnumeration& now, std::uint32_t input, std::uint32_t output, QString* inputId,
                QString* outputId, QString* error) {
    // Numbers count inputs and outputs apart, in enumeration order: with devices [input A, output
    // X, input B], input 1 is B and output 0 is X. Any device whose kind is not the input kind
    // counts as an output.
    QStringList inputs, outputs;
    for (const MediaDevice& d : now.devices) (d.kind == QLatin1String(kAudioInputKind) ? inputs : outputs) << d.id;
    if (input >= static_cast<std::uint32_t>(inputs.size())) {
        *error = QStringLiteral("Mic test capture open failed: no input device %1").arg(input);
        return false;
    }
    *inputId = inputs[input];
    if (output != kWaveMapper) {
        if (output >= static_cast<std::uint32_t>(outputs.size())) {
            *error = QStringLiteral("Mic test playback open failed: no output device %1").arg(output);
            return false;
        }
        *outputId = outputs[output];
    }
    return true;
}

// Returns null on failure but keeps only the first missing factory's name. This lets open() create
// every element before reporting once.
GstElement* make(const char* factory, const char* name, QString* error) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element && error->isEmpty()) *error = QStringLiteral("GStreamer element %1 is missing").arg(factory);
    return element;
}

// PulseAudio moves a stream whose device went away to another one; for the test
// that is the end of the chosen device.
std::optional<QString> deviceMoved(GstElement* element, const QString& wanted, const QString& side) {
    // current-device may be empty while the stream is not yet placed; that counts as not moved, so
    // only a different, known device ends the test.
    gchar* current = nullptr;
    g_object_get(element, "current-device", &current, nullptr);
    const QString now = QString::fromUtf8(current ? current : "");
    g_free(current);
    if (now.isEmpty() || now == wanted) return std::nullopt;
    return QStringLiteral("the %1 device %2 went away").arg(side, wanted);
}

}  // namespace

GstMicLoopback::GstMicLoopback(GstAudioSystem& system) : system_(system) {}

GstMicLoopback::~GstMicLoopback() { close(); }

bool GstMicLoopback::open(std::uint32_t input, std::uint32_t output, QString* error) {
    // Reopening replaces the running pipeline instead of adding a second one.
    close();
    QString failure;
    const DeviceEnumeration now = system_.enumerateNow();
    if (now.status != DeviceEnumeration::Status::Ok) {
        *error = QStringLiteral("Mic test capture open failed: ") + now.error;
        return false;
    }
    QString inputId, outputId;
    if (!devicesFor(now, input, output, &inputId, &outputId, error)) return false;

    GstElement* source = make("pulsesrc", "capture", &failure);
    GstElement* caps = make("capsfilter", nullptr, &failure);
    GstElement* tee = make("tee", nullptr, &failure);
    GstElement* playQueue = make("queue", nullptr, &failure);
    GstElement* sink = make("pulsesink", "playback", &failure);
    GstElement* levelQueue = make("queue", nullptr, &failure);
    GstElement* levels = make("appsink", "levels", &failure);
    pipeline_ = gst_pipeline_new("mic-test");
    // Every created element goes into the bin, even when another failed. Unreffing the pipeline in
    // close() then frees them all; the null ones are skipped.
    for (GstElement* e : {source, caps, tee, playQueue, sink, levelQueue, levels}) {
        if (e) gst_bin_add(GST_BIN(pipeline_), e);
    }
    if (!failure.isEmpty()) {
        *error = QStringLiteral("Mic test capture open failed: ") + failure;
        close();
        return false;
    }
    const QByteArray inputName = inputId.toUtf8();
    // latency-time sets 100 ms capture segments, and buffer-time lets four of them queue. At 16
    // kHz mono S16LE one block is 1600 samples, 3200 bytes.
    g_object_set(source, "device", inputName.constData(), "buffer-time", gint64(4 * kCaptureBlockUs),
                 "latency-time", gint64(kCaptureBlockUs), "client-name", "Kaleidra", nullptr);
    GstCaps* format = gst_caps_from_string("audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved");
    g_object_set(caps, "caps", format, nullptr);
    gst_caps_unref(format);
    if (!outputId.isEmpty()) {
        const QByteArray outputName = outputId.toUtf8();
        g_object_set(sink, "device", outputName.constData(), nullptr);
    }
    // With sync off, blocks are played as they arrive instead of waiting on the pipeline clock.
    g_object_set(sink, "sync", FALSE, "buffer-time", gint64(kPlaybackBufferUs), "latency-time", gint64(20000),
                 "client-name", "Kaleidra", nullptr);
    // Keep playback shallow: a block that cannot be played in time is dropped.
    g_object_set(playQueue, "max-size-buffers", 4u, "max-size-time", guint64(0), "max-size-bytes", 0u, "leaky", 2,
                 nullptr);
    // The level branch keeps up to 8 blocks (about 800 ms) and drops the oldest when poll() falls
    // behind, so capture never stalls on it.
    g_object_set(levelQueue, "max-size-buffers", 8u, "max-size-time", guint64(0), "max-size-bytes", 0u, "leaky", 2,
                 nullptr);
    // The appsink is only read by poll(), so signals stay off. drop with max-buffers 8 keeps the
    // newest samples when nobody pulls.
    g_object_set(levels, "sync", FALSE, "max-buffers", 8u, "drop", TRUE, "emit-signals", FALSE, nullptr);
    // Linking from the tee asks it for a new source pad per branch, so one capture feeds both
    // playback and levels.
    if (!gst_element_link_many(source, caps, tee, nullptr) || !gst_element_link_many(tee, playQueue, sink, nullptr) ||
        !gst_element_link_many(tee, levelQueue, levels, nullptr)) {
        *error = QStringLiteral("Mic test capture open failed: the pipeline could not be linked");
        close();
        return false;
    }
    // Stored before the state change so a failed start still leaves close() with consistent
    // pointers to clear.
    levels_ = levels;
    source_ = source;
    sink_ = sink;
    inputId_ = inputId;
    outputId_ = outputId;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        QString reason = QStringLiteral("the devices could not be opened");
        GstBus* bus = gst_element_get_bus(pipeline_);
        // No relay reads this bus, so the error that made the start fail is still queued here.
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            reason = gstsupport::errorText(message);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        *error = QStringLiteral("Mic test open failed: ") + reason;
        close();
        return false;
    }
    return true;
}

std::optional<QString> GstMicLoopback::poll(const BlockSink& block) {
    if (!pipeline_) return std::nullopt;
    // A zero timeout makes the pull non-blocking, and the loop empties every sample queued since
    // the last poll. Each block is handed over as raw S16LE bytes while the buffer is mapped.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(levels_), 0)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            block(reinterpret_cast<const char*>(map.data), static_cast<int>(map.size));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    std::optional<QString> failure;
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Drain everything (nothing else reads this bus); keep the first failure.
    while (GstMessage* message = gst_bus_pop(bus)) {
        // After the first failure, later messages are still popped and released so the bus does
        // not grow.
        if (!failure && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) failure = gstsupport::errorText(message);
        if (!failure && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) failure = QStringLiteral("the capture ended");
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Asking where the streams are costs a server round trip: twice a second is enough.
    if (!failure && ++polls_ % kPollsPerDeviceCheck == 0) {
        failure = deviceMoved(source_, inputId_, QStringLiteral("input"));
        // An empty output id means the default output, which may move legitimately, so only an
        // explicitly chosen output is checked.
        if (!failure && !outputId_.isEmpty()) failure = deviceMoved(sink_, outputId_, QStringLiteral("output"));
    }
    return failure;
}

void GstMicLoopback::close() {
    if (!pipeline_) return;
    // Going to NULL first stops the streaming threads before the last reference is dropped. The
    // element pointers are only borrowed from the bin and die with it, so they are cleared too.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    levels_ = source_ = sink_ = nullptr;
}

}  // namespace kaleidra
