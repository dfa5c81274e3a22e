#include "VoiceMedia.h"

#include "VoiceMediaElements.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

namespace kaleidra::voice {

namespace {

constexpr char kAudioLevelUri[] = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
constexpr char kLevelPrefix[] = "kaleidra_level_";
// About once a second with the devices' 20 ms blocks.
constexpr quint32 kMutedKeepEvery = 50;

// Heard tracks: decode, own volume, the level when measured (%1), mixer's format. No
// queue: the jitter buffer's thread already carries each packet through to the mixer.
constexpr char kRemoteChain[] =
    "rtpopusdepay ! opusdec plc=true ! audioconvert ! "
    "audioresample ! volume name=volume ! %1audioconvert ! audioresample ! "
    "capsfilter caps=audio/x-raw,format=S16LE,rate=48000,channels=2";

// Everything after the microphone; webrtcdsp wants 10 ms blocks of 48 kHz S16, which Opus
// takes as they are. No DTX: after a pause the receiving side lost the first sound at times.
constexpr char kCaptureChain[] =
    "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcdsp name=dsp ! "
    "volume name=mute ! level audio-level-meta=true post-messages=false interval=20000000 ! "
    "opusenc bitrate=32000 frame-size=20 complexity=5 ! rtpopuspay name=pay pt=111";

}  // namespace

struct VoiceMedia::Shared {
    std::mutex mutex;
    GstElement* pipeline = nullptr;  // not owned
    GstElement* mixer = nullptr;     // not owned
    std::shared_ptr<Output> output;
    QHash<QString, GstElement*> volumes;  // mid -> volume element (refs)
    bool measureLevels = false;
    int levelIntervalMs = 100;
    ThreadBridgePtr bridge;
    QPointer<VoiceMedia> owner;
    std::shared_ptr<std::atomic<quint64>> received;
    std::shared_ptr<std::atomic<quint64>> mixed;
    bool closed = false;
    // Read on the microphone's streaming thread: while muted, once the publisher knows
    // the format, only one block in kMutedKeepEvery is processed and sent (silence), so
    // the echo canceller and the encoder rest and the server still sees the track live.
    std::atomic<bool> captureMuted{false};
    std::atomic<bool> captureFormatSent{false};
    std::atomic<quint32> mutedBlocks{0};
};

VoiceMedia::VoiceMedia(Scheduler* scheduler, const MediaOptions& media, const PeerOptions& peers,
                       const std::optional<QString>& outputDevice, QObject* parent)
    : QObject(parent),
      media_(media),
      bridge_(std::make_shared<ThreadBridge>(this)),
      shared_(std::make_shared<Shared>()),
      received_(std::make_shared<std::atomic<quint64>>(0)),
      mixed_(std::make_shared<std::atomic<quint64>>(0)),
      outputDevice_(outputDevice),
      scheduler_(scheduler) {
    gst_init_check(nullptr, nullptr, nullptr);
    const QString id = QString::number(reinterpret_cast<quintptr>(this), 16);
    probeName_ = QStringLiteral("kaleidra_echo_") + id;
    pipeline_ = gst_pipeline_new(("kaleidra_voice_" + id).toUtf8().constData());
    gst_object_ref_sink(pipeline_);
    // The call keeps time by the system clock, never a device's: a device's clock stops
    // while it rests (a paused output or microphone), and everything would wait on it.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
    gst_object_unref(clock);
    publisher_ = std::make_unique<WebRtcPeer>(pipeline_, QStringLiteral("publisher"), peers);
    subscriber_ = std::make_unique<WebRtcPeer>(pipeline_, QStringLiteral("subscriber"), peers);
    subscriber_->keepPausedStreams();
    shared_->pipeline = pipeline_;
    shared_->measureLevels = media.measureLevels;
    shared_->levelIntervalMs = std::max(10, media.levelIntervalMs);
    shared_->bridge = bridge_;
    shared_->owner = this;
    shared_->received = received_;
    shared_->mixed = mixed_;
}

std::vector<std::string> VoiceMedia::chainFactories() {
    return {"audiotestsrc", "audiomixer",  "audioconvert", "audioresample", "webrtcechoprobe", "webrtcdsp", "volume",
            "level",        "opusenc",     "opusdec",      "rtpopuspay",    "rtpopusdepay",    "queue",     "pulsesrc",
            "pulsesink",    "wasapi2src", "wasapi2sink"};
}

VoiceMedia::~VoiceMedia() {
    bridge_->close();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        for (GstElement* v : std::as_const(shared_->volumes)) gst_object_unref(v);
        shared_->volumes.clear();
    }
    closePlayback();
    if (pipeline_) {
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        // Messages left on the bus hold their elements: the pipeline (and its sockets)
        // would never be freed.
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    publisher_.reset();
    subscriber_.reset();
    if (pipeline_) gst_object_unref(pipeline_);
}

GstElement* VoiceMedia::makeSource(const std::optional<QString>& deviceId) {
    if (!media_.captureLaunch.isEmpty()) return parseBin(media_.captureLaunch, nullptr);
    GstElement* source = firstWorking({"pulsesrc", "wasapi2src", "autoaudiosrc"}, deviceId);
    if (!source) return nullptr;
    // One wake-up per Opus frame rather than two.
    setDeviceBuffers(source, 0, kDeviceSegmentUs);
    // Blocks are stamped with the clock's time when read. Stamped by their count, a
    // device that hands over a backlog at once (after a stall, or a source nobody read
    // for a while) runs ahead of the clock for good: the peer connection holds each
    // block until its time, the device overflows meanwhile and the gap it skips keeps
    // the stamps ahead, so only a block every few seconds would go out.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "slave-method")) {
        gst_util_set_object_arg(G_OBJECT(source), "slave-method", "re-timestamp");
    }
    return source;
}

std::optional<QString> VoiceMedia::start() {
    if (!publisher_->element() || !subscriber_->element()) {
        return QStringLiteral("webrtcbin is not available (gstreamer1.0-plugins-bad)");
    }
    if (const auto error = buildPlayback()) return error;
    shared_->mixer = mixer_;
    shared_->output = output_;

    GstBus* bus = gst_element_get_bus(pipeline_);
    auto* data = new std::shared_ptr<Shared>(shared_);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer user) -> GstBusSyncReply {
            auto& shared = *static_cast<std::shared_ptr<Shared>*>(user);
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gst_message_parse_error(message, &err, nullptr);
                const QString text = QString::fromUtf8(err ? err->message : "unknown");
                if (err) g_error_free(err);
                QPointer<VoiceMedia> owner = shared->owner;
                shared->bridge->post([owner, text] {
                    if (owner) Q_EMIT owner->failed(text);
                });
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
                const GstStructure* s = gst_message_get_structure(message);
                const gchar* source = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
                if (s && gst_structure_has_name(s, "level") && g_str_has_prefix(source, kLevelPrefix)) {
                    const GValue* rms = gst_structure_get_value(s, "rms");
                    // "rms" is a GValueArray, one entry per channel.
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    const auto* channels =
                        rms && G_VALUE_HOLDS(rms, G_TYPE_VALUE_ARRAY)
                            ? static_cast<const GValueArray*>(g_value_get_boxed(rms))
                            : nullptr;
                    const GValue* first = channels && channels->n_values > 0 ? &channels->values[0] : nullptr;
                    G_GNUC_END_IGNORE_DEPRECATIONS
                    if (first && G_VALUE_HOLDS_DOUBLE(first)) {
                        const double db = g_value_get_double(first);
                        const QString mid = QString::fromUtf8(source + sizeof(kLevelPrefix) - 1);
                        QPointer<VoiceMedia> owner = shared->owner;
                        shared->bridge->post([owner, mid, db] {
                            if (owner) owner->levels_.insert(mid, {db, owner->scheduler_->now()});
                        });
                    }
                }
            }
            // A dropped message is the handler's to free; each one holds its element.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        data, [](gpointer user) { delete static_cast<std::shared_ptr<Shared>*>(user); });
    gst_object_unref(bus);

    g_signal_connect_data(
        subscriber_->element(), "pad-added",
        G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer user) {
            auto& shared = *static_cast<std::shared_ptr<Shared>*>(user);
            if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
            // Linked here, on the streaming thread: an unlinked pad would stop the pipeline.
            VoiceMedia::linkRemotePad(shared, pad);
        }),
        new std::shared_ptr<Shared>(shared_),
        [](gpointer user, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(user); }, GConnectFlags(0));

    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return QStringLiteral("the media pipeline does not start");
    }
    watchQuiet();
    return std::nullopt;
}

void VoiceMedia::countBuffers(GstPad* pad, const std::shared_ptr<std::atomic<quint64>>& count) {
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer user) {
            (*static_cast<std::shared_ptr<std::atomic<quint64>>*>(user))->fetch_add(1);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<quint64>>(count),
        [](gpointer user) { delete static_cast<std::shared_ptr<std::atomic<quint64>>*>(user); });
}

void VoiceMedia::linkRemotePad(const std::shared_ptr<Shared>& shared, GstPad* pad) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gchar* midText = nullptr;
    if (transceiver) {
        g_object_get(transceiver, "mid", &midText, nullptr);
        gst_object_unref(transceiver);
    }
    const QString mid = QString::fromUtf8(midText ? midText : "");
    g_free(midText);

    std::lock_guard lock(shared->mutex);
    if (shared->closed) return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    bool opus = false;
    if (caps) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        const gchar* encoding = gst_structure_get_string(s, "encoding-name");
        opus = encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
        gst_caps_unref(caps);
    }
    GstElement* branch = nullptr;
    // The mid comes from the server: only a plain token may go into the element description.
    const bool plainMid = !mid.isEmpty() && mid.size() <= 32 &&
                          std::all_of(mid.begin(), mid.end(), [](QChar c) {
                              return c.isLetterOrNumber() && c.unicode() < 128;
                          });
    if (opus) {
        const QString levelName = QString::fromLatin1(kLevelPrefix) + (plainMid ? mid : QStringLiteral("x"));
        const QString level = shared->measureLevels ? QStringLiteral("level name=%1 post-messages=true interval=%2 ! ")
                                                          .arg(levelName)
                                                          .arg(qint64(shared->levelIntervalMs) * 1000000)
                                                    : QString();
        const QByteArray description = QString::fromLatin1(kRemoteChain).arg(level).toUtf8();
        branch = gst_parse_bin_from_description(description.constData(), TRUE, nullptr);
    }
    if (!branch) branch = gst_parse_bin_from_description("fakesink sync=false async=false", TRUE, nullptr);
    if (!branch) return;
    gst_bin_add(GST_BIN(shared->pipeline), branch);
    if (opus) {
        // The mixer sits in the playback bin: this call ghosts the pad across.
        gst_element_link_pads(branch, "src", shared->mixer, "sink_%u");
        GstPad* out = gst_element_get_static_pad(branch, "src");
        gateBranch(shared->output, out);
        gst_object_unref(out);
        if (GstElement* previous = shared->volumes.take(mid)) gst_object_unref(previous);
        shared->volumes.insert(mid, gst_bin_get_by_name(GST_BIN(branch), "volume"));
    }
    gst_element_sync_state_with_parent(branch);
    GstPad* in = gst_element_get_static_pad(branch, "sink");
    // A track that ends (its sender left) must not end the branch: the next one may
    // come through the same media section, and an ended branch would swallow it.
    gst_pad_add_probe(
        in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP
                                                                                 : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_pad_link(pad, in);
    gst_object_unref(in);
    countBuffers(pad, shared->received);
    if (opus) {
        QPointer<VoiceMedia> owner = shared->owner;
        shared->bridge->post([owner, mid] {
            if (!owner) return;
            if (owner->pendingVolumes_.contains(mid)) owner->setTrackVolume(mid, owner->pendingVolumes_.value(mid));
            Q_EMIT owner->remoteTrackAdded(mid);
        });
    }
}

std::optional<QString> VoiceMedia::startCapture(const CaptureOptions& options) {
    if (captureBin_) {
        if (options.deviceId == captureDevice_ || !media_.captureLaunch.isEmpty()) return std::nullopt;
        // Another microphone: the source is swapped, the track stays.
        GstElement* next = makeSource(options.deviceId);
        if (!next) return QStringLiteral("no microphone could be opened");
        GstElement* chain = gst_bin_get_by_name(GST_BIN(captureBin_), "chain");
        gst_element_unlink(source_, chain);
        gst_element_set_state(source_, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(captureBin_), source_);
        gst_bin_add(GST_BIN(captureBin_), next);
        gst_element_link(next, chain);
        gst_object_unref(chain);
        if (captureResting_) {
            gst_element_set_state(next, GST_STATE_PAUSED);
        } else {
            gst_element_sync_state_with_parent(next);
        }
        source_ = next;
        captureDevice_ = options.deviceId;
        return std::nullopt;
    }
    QString error;
    GstElement* chain = parseBin(QString::fromLatin1(kCaptureChain), &error);
    if (!chain) return QStringLiteral("microphone chain: ") + error;
    GstElement* source = makeSource(options.deviceId);
    if (!source) {
        gst_object_unref(chain);
        return QStringLiteral("no microphone could be opened");
    }
    GstElement* dsp = gst_bin_get_by_name(GST_BIN(chain), "dsp");
    g_object_set(dsp, "probe", probeName_.toUtf8().constData(), "echo-cancel", gboolean(options.echoCancellation),
                 "noise-suppression", gboolean(options.noiseSuppression), "gain-control",
                 gboolean(options.autoGainControl), "high-pass-filter", gboolean(options.highPassFilter),
                 "voice-detection", gboolean(options.typingNoiseDetection), nullptr);
    gst_object_unref(dsp);
    muteVolume_ = gst_bin_get_by_name(GST_BIN(chain), "mute");
    gst_object_unref(muteVolume_);
    g_object_set(muteVolume_, "mute", gboolean(captureMuted_), nullptr);

    GstElement* pay = gst_bin_get_by_name(GST_BIN(chain), "pay");
    GstRTPHeaderExtension* ext = gst_rtp_header_extension_create_from_uri(kAudioLevelUri);
    if (ext) {
        gst_rtp_header_extension_set_id(ext, kAudioLevelExtensionId);
        g_signal_emit_by_name(pay, "add-extension", ext);
        gst_object_unref(ext);
    }
    gst_object_unref(pay);

    captureBin_ = gst_bin_new(nullptr);
    gst_object_set_name(GST_OBJECT(chain), "chain");
    gst_bin_add_many(GST_BIN(captureBin_), source, chain, nullptr);
    source_ = source;
    captureDevice_ = options.deviceId;
    gst_element_link(source, chain);
    GstPad* chainIn = gst_element_get_static_pad(chain, "sink");
    gst_pad_add_probe(
        chainIn, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer user) {
            const auto& shared = *static_cast<std::shared_ptr<Shared>*>(user);
            if (!shared->captureMuted.load() || !shared->captureFormatSent.load()) return GST_PAD_PROBE_OK;
            if (shared->mutedBlocks.fetch_add(1) % kMutedKeepEvery != 0) return GST_PAD_PROBE_DROP;
            QPointer<VoiceMedia> owner = shared->owner;
            shared->bridge->post([owner] {
                if (owner) owner->restMicrophone();
            });
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Shared>(shared_), [](gpointer user) { delete static_cast<std::shared_ptr<Shared>*>(user); });
    gst_object_unref(chainIn);
    GstPad* chainOut = gst_element_get_static_pad(chain, "src");
    gst_element_add_pad(captureBin_, gst_ghost_pad_new("src", chainOut));
    gst_object_unref(chainOut);
    gst_bin_add(GST_BIN(pipeline_), captureBin_);

    GstPad* webrtcIn = gst_element_request_pad_simple(publisher_->element(), "sink_%u");
    GstPad* out = gst_element_get_static_pad(captureBin_, "src");
    const bool linked = gst_pad_link(out, webrtcIn) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(webrtcIn, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(transceiver);
    }
    // webrtcbin can only describe the track once its format is known.
    g_signal_connect_data(
        webrtcIn, "notify::caps",
        G_CALLBACK(+[](GstPad* pad, GParamSpec*, gpointer user) {
            auto& shared = *static_cast<std::shared_ptr<Shared>*>(user);
            GstCaps* caps = gst_pad_get_current_caps(pad);
            if (!caps) return;
            gst_caps_unref(caps);
            shared->captureFormatSent = true;
            QPointer<VoiceMedia> owner = shared->owner;
            shared->bridge->post([owner] {
                if (!owner || owner->captureReady_) return;
                owner->captureReady_ = true;
                Q_EMIT owner->captureFormatKnown();
            });
        }),
        new std::shared_ptr<Shared>(shared_),
        [](gpointer user, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(user); }, GConnectFlags(0));
    gst_object_unref(webrtcIn);
    if (!linked) return QStringLiteral("the microphone chain does not fit the peer connection");
    gst_element_sync_state_with_parent(captureBin_);
    return std::nullopt;
}

void VoiceMedia::setCaptureMuted(bool muted) {
    // The first muted block goes out, and may let the device rest at once.
    if (muted && !captureMuted_) shared_->mutedBlocks = 0;
    captureMuted_ = muted;
    shared_->captureMuted = muted;
    if (muteVolume_) g_object_set(muteVolume_, "mute", gboolean(muted), nullptr);
    if (!muted && captureResting_) {
        captureResting_ = false;
        gst_element_sync_state_with_parent(source_);
    }
}

void VoiceMedia::restMicrophone() {
    // A muted block went out on a connected publisher: the server has seen the track, and
    // the device (its reads, PulseAudio's wake-ups) can stop until the unmute. A test
    // source stays: a live test source resumed after a pause pushes the missed time at once.
    if (!captureMuted_ || captureResting_ || !source_ || !media_.captureLaunch.isEmpty()) return;
    if (publisher_->connectionState() != QLatin1String("connected")) return;
    gst_element_set_state(source_, GST_STATE_PAUSED);
    captureResting_ = true;
}

void VoiceMedia::setTrackVolume(const QString& mid, double level) {
    pendingVolumes_.insert(mid, level);
    std::lock_guard lock(shared_->mutex);
    if (GstElement* volume = shared_->volumes.value(mid)) g_object_set(volume, "volume", level, nullptr);
}

std::optional<double> VoiceMedia::remoteLevel(const QString& mid) const {
    const auto it = levels_.constFind(mid);
    if (it == levels_.cend()) return std::nullopt;
    const Scheduler::Duration stale(qint64(std::max(10, media_.levelIntervalMs)) * 5);
    if (scheduler_->now() - it->at > stale) return std::nullopt;
    return it->db;
}

}  // namespace kaleidra::voice
