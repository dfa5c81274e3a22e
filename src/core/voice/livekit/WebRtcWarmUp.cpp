/*
 * Runs GStreamer's one-time WebRTC set-up on a thread of its own. start() launches the thread
 * once, and the destructor joins it. The thread initialises GStreamer, makes and drops one element
 * of each fixed factory, then loads the plugin behind each factory name in plugins_. finished_ is
 * set at the end whether or not initialisation succeeded.
 */
#include "WebRtcWarmUp.h"

#include <gst/gst.h>

namespace kaleidra::voice {

WebRtcWarmUp::~WebRtcWarmUp() {
    if (thread_.joinable()) thread_.join();
}

void WebRtcWarmUp::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        // When GStreamer cannot initialise, the thread skips all loading but still marks itself
        // finished.
        if (gst_init_check(nullptr, nullptr, nullptr)) {
            // Making a "dtlsdec" makes the process's certificate; the others load their plugins.
            for (const char* factory : {"dtlsdec", "webrtcbin", "nicesrc", "srtpenc", "sctpenc", "rtpbin"}) {
                if (GstElement* element = gst_element_factory_make(factory, nullptr)) {
                    // ref_sink takes the floating reference, so this single unref frees the
                    // element; only the side effects of making it are kept.
                    gst_object_unref(gst_object_ref_sink(element));
                }
            }
            for (const std::string& name : plugins_) {
                // An unknown name gives null and is skipped; find and load each return a new
                // reference, so each is released.
                if (GstElementFactory* factory = gst_element_factory_find(name.c_str())) {
                    if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                        gst_object_unref(loaded);
                    }
                    gst_object_unref(factory);
                }
            }
        }
        finished_ = true;
    });
}

}  // namespace kaleidra::voice
