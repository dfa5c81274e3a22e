// VoiceMedia's playback chain: built when the pipeline starts, at rest while nothing
// is heard, woken by the next sound; its device swapped while a call runs.
#include "VoiceMedia.h"
#include "VoiceMediaElements.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kaleidra::voice {

GstElement* VoiceMedia::makeSink() {
    if (!media_.playbackLaunch.isEmpty()) return parseBin(media_.playbackLaunch, nullptr);
    GstElement* sink = firstWorking({"pulsesink", "wasapi2sink", "autoaudiosink"}, outputDevice_);
    if (!sink) return gst_element_factory_make("fakesink", nullptr);
    // PulseAudio's default 200 ms playback buffer would be most of the delay.
    setDeviceBuffers(sink, kOutputBufferUs, kDeviceSegmentUs);
    return sink;
}

// The playback chain's state, shared with the heard branches' streaming threads.
struct VoiceMedia::Output {
    struct Branch {
        GstPad* pad;  // ref: the branch's output into the mixer
        bool stale;   // the mixer's side forgot this stream's format since
    };
    std::mutex mutex;
    GstElement* pipeline = nullptr;  // not owned
    GstElement* playback = nullptr;  // silent base input, mixer, echo probe (the pipeline's)
    // What stops while resting, upstream first: the silent base input and the mixer. The
    // echo probe stays as it is: the echo canceller reads it, and it only wakes with data.
    GstElement* resters[2] = {nullptr, nullptr};
    std::atomic<GstElement*> sink{nullptr};  // the device now (the pipeline's)
    std::vector<Branch> branches;
    bool resting = false;             // asked to rest, or resting
    std::atomic<bool> rested{false};  // carried out: the mixer stopped
    quint64 generation = 0;
    bool closed = false;
    std::atomic<bool> heard{false};  // sound passed since the last quiet check
    ThreadBridgePtr bridge;
    QPointer<VoiceMedia> owner;
    std::shared_ptr<std::atomic<quint64>> mixed;

    ~Output() {
        for (const Branch& b : branches) gst_object_unref(b.pad);
    }
    // Under the mutex.
    void wake() {
        resting = false;
        ++generation;
        if (rested.exchange(false)) {
            for (GstElement* e : {resters[1], resters[0]}) {
                gst_element_set_locked_state(e, FALSE);
                gst_element_sync_state_with_parent(e);
            }
        }
        bridge->post([owner = owner] {
            if (owner) owner->watchQuiet();
        });
    }
};

namespace {

// Silence (a muted sender's keep-alive blocks decode to it) does not wake the chain.
constexpr int kAudibleSample = 16;

bool audible(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    const bool sound = std::any_of(samples, samples + map.size / sizeof(gint16),
                                   [](gint16 s) { return std::abs(int(s)) > kAudibleSample; });
    gst_buffer_unmap(buffer, &map);
    return sound;
}

bool audible(GstPadProbeInfo* info) {
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && GST_IS_BUFFER(buffer))
        return audible(buffer);
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    if (!list || !GST_IS_BUFFER_LIST(list)) return false;
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
        if (audible(gst_buffer_list_get(list, i))) return true;
    }
    return false;
}

}  // namespace

std::optional<QString> VoiceMedia::buildPlayback() {
    // A silent base input keeps the mixer and the echo probe running while the heard
    // tracks pause. 20 ms mixes (one Opus frame): half the wake-ups of 10 ms; the
    // mixer's thread carries them to the output, no queue. The mix starts at its first
    // input: after a rest it does not make up the time it stood still.
    QString error;
    GstElement* playback = parseBin(
        QStringLiteral("audiotestsrc name=silence wave=silence is-live=true samplesperbuffer=960 ! "
                       "audio/x-raw,format=S16LE,rate=48000,channels=2 ! "
                       "audiomixer name=mixer output-buffer-duration=20000000 start-time-selection=first ! "
                       "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000 ! "
                       "webrtcechoprobe name=%1 ! audioconvert ! audioresample")
            .arg(probeName_),
        &error);
    if (!playback) return QStringLiteral("playback chain: ") + error;
    gst_bin_add(GST_BIN(pipeline_), playback);
    mixer_ = gst_bin_get_by_name(GST_BIN(playback), "mixer");
    gst_object_unref(mixer_);  // the bin keeps it
    auto output = std::make_shared<Output>();
    output->pipeline = pipeline_;
    output->playback = playback;
    output->resters[1] = mixer_;
    output->resters[0] = gst_bin_get_by_name(GST_BIN(playback), "silence");
    gst_object_unref(output->resters[0]);  // the bin keeps it
    output->bridge = bridge_;
    output->owner = this;
    output->mixed = mixed_;
    output_ = output;
    GstElement* sink = makeSink();
    if (!sink) return QStringLiteral("no audio output could be opened");
    gst_bin_add(GST_BIN(pipeline_), sink);
    output->sink = sink;
    if (!gst_element_link(playback, sink)) return QStringLiteral("audio output does not accept the mix");
    return std::nullopt;
}

void VoiceMedia::gateBranch(const std::shared_ptr<Output>& output, GstPad* branchOut) {
    if (!output) return;
    {
        std::lock_guard lock(output->mutex);
        // A branch linked while the mixer stands still is stale from the start.
        output->branches.push_back({GST_PAD(gst_object_ref(branchOut)), output->rested.load()});
    }
    gst_pad_add_probe(
        branchOut,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
        [](GstPad* pad, GstPadProbeInfo* info, gpointer user) {
            auto& output = *static_cast<std::shared_ptr<Output>*>(user);
            const auto type = GST_PAD_PROBE_INFO_TYPE(info);
            if (type & GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM) {
                // The stopped mixer would hold an in-stream query (the decoder's allocation)
                // for good; the decoder does without an answer.
                if (!GST_QUERY_IS_SERIALIZED(GST_PAD_PROBE_INFO_QUERY(info))) return GST_PAD_PROBE_OK;
                std::lock_guard lock(output->mutex);
                const bool stale =
                    std::any_of(output->branches.cbegin(), output->branches.cend(),
                                [pad](const Output::Branch& b) { return b.pad == pad && b.stale; });
                return output->resting || output->closed || stale ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
            }
            const bool event = (type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0;
            const bool sound = !event && audible(info);
            if (sound) output->heard = true;
            std::lock_guard lock(output->mutex);
            if (output->closed) return GST_PAD_PROBE_DROP;
            if (output->resting) {
                if (!sound) return GST_PAD_PROBE_DROP;
                output->wake();
            }
            auto branch = std::find_if(output->branches.begin(), output->branches.end(),
                                       [pad](const Output::Branch& b) { return b.pad == pad; });
            if (branch != output->branches.end() && branch->stale) {
                // Events wait for the next block: linking again sends the sticky ones then.
                if (event) return GST_PAD_PROBE_DROP;
                branch->stale = false;
                if (GstPad* peer = gst_pad_get_peer(pad)) {
                    gst_pad_unlink(pad, peer);
                    gst_pad_link(pad, peer);
                    gst_object_unref(peer);
                }
            }
            if (!event) output->mixed->fetch_add(1);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Output>(output),
        [](gpointer user) { delete static_cast<std::shared_ptr<Output>*>(user); });
    // The mixer asks its inputs' latency when it starts: the silent base input's alone at
    // the call's start, the heard tracks' too after a rest, and it would then hold every
    // mix for the jitter buffer's time. It keeps the first answer's pace either way.
    gst_pad_add_probe(
        branchOut, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return GST_PAD_PROBE_OK;
            gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
            return GST_PAD_PROBE_HANDLED;
        },
        nullptr, nullptr);
}

void VoiceMedia::watchQuiet() {
    if (media_.restAfterQuietMs <= 0 || !output_ || scheduler_->isActive(quietTimer_)) return;
    output_->heard = false;
    quietTimer_ = scheduler_->periodic(Scheduler::Duration(media_.restAfterQuietMs), this, [this] {
        if (output_->heard.exchange(false)) return;
        // Not while the call is still starting (its device not yet playing): tried again later.
        GstState state = GST_STATE_NULL;
        if (gst_element_get_state(pipeline_, &state, nullptr, 0) != GST_STATE_CHANGE_SUCCESS ||
            state != GST_STATE_PLAYING) {
            return;
        }
        scheduler_->cancel(quietTimer_);
        restPlayback();
    });
}

namespace {

// One rest, carried out once no heard branch is inside a push into the mixer (one
// stopped under it would end that branch for good).
struct PendingRest {
    std::shared_ptr<VoiceMedia::Output> output;
    quint64 generation;
    std::atomic<int> left;
};

void restStep(const std::shared_ptr<PendingRest>& rest) {
    if (--rest->left > 0) return;
    rest->output->bridge->post([output = rest->output, generation = rest->generation] {
        std::lock_guard lock(output->mutex);
        // A sound since then woke it.
        if (!output->resting || output->generation != generation || output->closed || output->rested) return;
        output->rested = true;
        for (auto& b : output->branches) b.stale = true;
        // The device keeps playing, with nothing to play: its stream stays open, so the
        // next sound starts at once. (Paused and started again, PulseAudio's stream at
        // times gave a nonsense clock reading right after, and the device's correction
        // for it silenced the rest of the call.)
        for (GstElement* e : output->resters) {
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
        }
    });
}

}  // namespace

void VoiceMedia::restPlayback() {
    std::vector<GstPad*> pads;
    auto rest = std::make_shared<PendingRest>();
    rest->output = output_;
    {
        std::lock_guard lock(output_->mutex);
        if (output_->resting || output_->closed) return;
        output_->resting = true;
        rest->generation = ++output_->generation;
        for (const auto& b : output_->branches) pads.push_back(GST_PAD(gst_object_ref(b.pad)));
    }
    rest->left = int(pads.size()) + 1;
    for (GstPad* pad : pads) {
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad*, GstPadProbeInfo*, gpointer user) {
                restStep(*static_cast<std::shared_ptr<PendingRest>*>(user));
                return GST_PAD_PROBE_REMOVE;
            },
            new std::shared_ptr<PendingRest>(rest),
            [](gpointer user) { delete static_cast<std::shared_ptr<PendingRest>*>(user); });
        gst_object_unref(pad);
    }
    restStep(rest);
}

bool VoiceMedia::playbackResting() const {
    return output_ && output_->rested;
}

void VoiceMedia::closePlayback() {
    if (!output_) return;
    std::lock_guard lock(output_->mutex);
    output_->closed = true;
    if (output_->rested) {
        for (GstElement* e : output_->resters) gst_element_set_locked_state(e, FALSE);
    }
}

namespace {

// One pending swap, carried out when the playback chain's output pad is between
// two buffers (at once while the chain rests): whatever sink is linked then is
// replaced by `next`.
struct OutputSwap {
    std::shared_ptr<VoiceMedia::Output> output;
    GstElement* next;  // ref, floating ownership taken
};

GstPadProbeReturn swapOutput(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* swap = static_cast<OutputSwap*>(data);
    GstElement* next = std::exchange(swap->next, nullptr);
    if (!next) return GST_PAD_PROBE_REMOVE;
    GstElement* pipeline = swap->output->pipeline;
    if (GstPad* peer = gst_pad_get_peer(pad)) {
        GstElement* old = gst_pad_get_parent_element(peer);
        gst_pad_unlink(pad, peer);
        gst_object_unref(peer);
        if (old) {
            gst_element_set_locked_state(old, TRUE);
            gst_bin_remove(GST_BIN(pipeline), old);
            gst_element_set_state(old, GST_STATE_NULL);
            gst_object_unref(old);
        }
    }
    gst_bin_add(GST_BIN(pipeline), next);
    swap->output->sink = next;
    gst_object_unref(next);  // the pipeline holds it
    GstPad* in = gst_element_get_static_pad(next, "sink");
    if (in) {
        gst_pad_link(pad, in);
        gst_object_unref(in);
    }
    // Rested again meanwhile: no block comes to start it, and a device waiting for one
    // would take the whole call out of its playing state.
    if (swap->output->rested) setWaitsForBlock(next, false);
    gst_element_sync_state_with_parent(next);
    return GST_PAD_PROBE_REMOVE;
}

void freeSwap(gpointer data) {
    auto* swap = static_cast<OutputSwap*>(data);
    if (swap->next) {
        gst_element_set_state(swap->next, GST_STATE_NULL);
        gst_object_unref(swap->next);
    }
    delete swap;
}

}  // namespace

void VoiceMedia::setOutputDevice(const std::optional<QString>& deviceId) {
    if (deviceId == outputDevice_) return;
    outputDevice_ = deviceId;
    if (!output_ || !output_->sink.load()) return;  // not started: the start takes it
    {
        // A resting chain wakes for it: the new device joins the playing call as usual.
        std::lock_guard lock(output_->mutex);
        if (output_->resting && !output_->closed) output_->wake();
    }
    // Opened here on the UI thread; only the relinking waits for the streaming thread.
    GstElement* next = makeSink();
    if (!next) return;
    gst_object_ref_sink(next);
    GstPad* out = gst_element_get_static_pad(output_->playback, "src");
    if (!out) {
        gst_element_set_state(next, GST_STATE_NULL);
        gst_object_unref(next);
        return;
    }
    auto* swap = new OutputSwap{output_, next};
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_IDLE, swapOutput, swap, freeSwap);
    gst_object_unref(out);
}

}  // namespace kaleidra::voice
