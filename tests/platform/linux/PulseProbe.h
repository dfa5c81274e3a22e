#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>

namespace kaleidra::test {

// Listens to a pulse source (e.g. "kaleidra_null.monitor") as 16 kHz mono S16LE
// and keeps the peak of everything heard since the last reset.
class PulseProbe {
public:
    explicit PulseProbe(const QString& source) {
        const QString description =
            QStringLiteral("pulsesrc device=%1 buffer-time=40000 latency-time=10000 ! "
                           "audio/x-raw,format=S16LE,rate=16000,channels=1 ! appsink name=out sync=false")
                .arg(source);
        pipeline_ = gst_parse_launch(description.toUtf8().constData(), nullptr);
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~PulseProbe() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(sink_);
        gst_object_unref(pipeline_);
    }
    // Reads what arrived; returns the peak (0..32768) heard since the last reset.
    int peak() {
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0)) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* s = reinterpret_cast<const std::int16_t*>(map.data);
                for (gsize i = 0; i < map.size / 2; ++i) peak_ = std::max(peak_, std::abs(int(s[i])));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            ++blocks_;
        }
        return peak_;
    }
    // Blocks received so far: the probe listens once this moved.
    int blocks() {
        peak();
        return blocks_;
    }
    void reset() {
        peak();
        peak_ = 0;
    }

private:
    GstElement* pipeline_;
    GstElement* sink_;
    int peak_ = 0;
    int blocks_ = 0;
};

// Plays a sine (or silence) into a pulse sink until destroyed.
class ToneFeed {
public:
    ToneFeed(const QString& sink, bool silent, double volume = 0.5) {
        const QString description =
            QStringLiteral("audiotestsrc is-live=true wave=%1 freq=440 volume=%2 ! audioconvert ! pulsesink device=%3")
                .arg(silent ? "silence" : "sine")
                .arg(volume)
                .arg(sink);
        pipeline_ = gst_parse_launch(description.toUtf8().constData(), nullptr);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~ToneFeed() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

private:
    GstElement* pipeline_;
};

}  // namespace kaleidra::test
