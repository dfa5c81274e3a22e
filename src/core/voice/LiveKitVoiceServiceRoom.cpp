// The service's microphone, its reactions to room events, volumes and the emergency reset.
#include "LiveKitVoiceService.h"

#include "core/common/Logger.h"
#include "core/settings/SettingsService.h"

#include <algorithm>

namespace kaleidra {

namespace {

// Prefixes every log line of this file, so the voice messages share one marker.
QString tag(const QString& text) { return QStringLiteral("[LiveKitVoice] ") + text; }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
// The pause between turning the microphone off and on again during the emergency reset.
constexpr Scheduler::Duration kEmergencyPause{500};

}  // namespace

// Registers this service for the room's events, then seeds presence with the participants already
// in the room, all marked as not speaking; it does not notify listeners itself.
void LiveKitVoiceService::setupRoomListeners() {
    if (!room_) return;
    room_->setEventsListener(this);
    for (const QString& identity : room_->remoteParticipants()) {
        inVoice_.insert(identity);
        speaking_.insert(identity, false);
    }
}

// Without a connected room this is a no-op that still reports success (no error) to `done`. The
// callback reads the local mute state from the room that did the publishing, captured by pointer,
// not from whatever `room_` holds when the answer arrives.
void LiveKitVoiceService::publishAudioTrack(Done done) {
    if (!room_ || state_ != VoiceConnectionState::connected) {
        if (done) done(std::nullopt);
        return;
    }
    if (!selectedInput_) klog(tag(QStringLiteral("No input device selected, using system default")));
    VoiceRoom* room = room_.get();
    room->setMicrophoneEnabled(true, captureOptions(), [this, room, done](const std::optional<QString>& error) {
        if (error) {
            klog(tag(QStringLiteral("Error publishing audio track: ")) + *error);
        } else {
            klog(tag(QStringLiteral("Published audio track")));
            if (const auto muted = room->localAudioMuted()) {
                klog(tag(QStringLiteral("Local audio track active - muted: ")) + flag(*muted));
            }
        }
        if (done) done(error);
    });
}

void LiveKitVoiceService::prepublishAudioTrack() {
    // `localAudioMuted()` is an optional, so the early return happens whenever it holds a value,
    // muted or not: only a room with no local audio state yet gets the muted pre-publish.
    if (!room_ || state_ != VoiceConnectionState::connected || room_->localAudioMuted()) return;
    room_->publishMicrophoneMuted(captureOptions(), [](const std::optional<QString>& error) {
        if (error) {
            klog(tag(QStringLiteral("Error publishing audio track: ")) + *error);
        } else {
            klog(tag(QStringLiteral("Published audio track muted, ready for push-to-talk")));
        }
    });
}

// Only a change does anything. Turning push-to-talk on while muted publishes the microphone muted
// ahead of time; turning it off leaves the track as it is.
void LiveKitVoiceService::setPushToTalk(bool on) {
    if (pushToTalk_ == on) return;
    pushToTalk_ = on;
    if (on && muted_) prepublishAudioTrack();
}

// Unlike publishing, this does not check the connection state: any existing room is asked to turn
// the microphone off.
void LiveKitVoiceService::unpublishAudioTrack(Done done) {
    if (!room_) {
        if (done) done(std::nullopt);
        return;
    }
    room_->setMicrophoneEnabled(false, captureOptions(), [done](const std::optional<QString>& error) {
        if (error) {
            klog(tag(QStringLiteral("Error unpublishing audio track: ")) + *error);
        } else {
            klog(tag(QStringLiteral("Unpublished audio track")));
        }
        if (done) done(error);
    });
}

// The flag changes and listeners hear of it before any room work, so the mute state shows at once.
// Without a connected room only the flag changes. A non-null `context` that is destroyed before
// the room answers drops `done`; a null context always gets it. For example, unmuting while
// connected calls `publishAudioTrack` and reports after its answer.
void LiveKitVoiceService::setMuted(bool muted, QObject* context, Done done) {
    if (muted == muted_) return finish(context, done);
    muted_ = muted;
    notify();
    if (!room_ || state_ != VoiceConnectionState::connected) return finish(context, done);
    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    // The room's error is ignored here because publish and unpublish have already logged it.
    auto after = [this, muted, guard, bound, done](const std::optional<QString>&) {
        klog(tag(QStringLiteral("Muted: ")) + flag(muted));
        if (!bound || guard) finish(guard.data(), done);
    };
    if (muted) {
        unpublishAudioTrack(after);
    } else {
        publishAudioTrack(after);
    }
}

void LiveKitVoiceService::setUserVolume(const QString& identity, double level) {
    // Out-of-range levels are clamped, for example 1.5 to 1.0 and -0.2 to 0.0. The value is kept
    // even without a room, and `getUserVolume` falls back to 1.0 for identities never set.
    const double clamped = std::clamp(level, 0.0, 1.0);
    volumes_.insert(identity, clamped);
    // Players expect the slider to change what they hear, so it reaches the playback too.
    if (room_) room_->setParticipantVolume(identity, clamped);
    notify();
}

// Clears the saved and in-memory device choices, then picks the default output. Only when
// connected and unmuted does it also turn the microphone off, wait `kEmergencyPause` and turn it
// on again with the now-empty input choice. Otherwise it completes right after the output step.
// `done` is guarded by `context` the same way as in `setMuted`.
void LiveKitVoiceService::emergencyAudioReset(QObject* context, Done done) {
    klog(QStringLiteral("[Emergency] Performing audio device reset..."));
    auto* settings = deps_.settings;
    settings->setSelectedMicDeviceId(std::nullopt);
    settings->setSelectedMicDeviceName(std::nullopt);
    settings->setSelectedOutputDeviceId(std::nullopt);
    settings->setSelectedOutputDeviceName(std::nullopt);
    selectedInput_.reset();
    selectedOutput_.reset();
    selectOutput(std::nullopt);
    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    auto complete = [this, guard, bound, done] {
        klog(QStringLiteral("[Emergency] Reset complete. Using system defaults."));
        notify();
        if (!bound || guard) finish(guard.data(), done);
    };
    selectDefaultOutputDevice([this, complete] {
        if (state_ != VoiceConnectionState::connected || muted_) return complete();
        unpublishAudioTrack([this, complete](const std::optional<QString>&) {
            // The pause is tied to `callbacks_`, the context of this service's own asynchronous
            // steps.
            deps_.scheduler->singleShot(kEmergencyPause, &callbacks_, [this, complete] {
                publishAudioTrack([complete](const std::optional<QString>&) { complete(); });
            });
        });
    });
}

// ---- room events -----------------------------------------------------------

void LiveKitVoiceService::participantConnected(const QString& identity) {
    klog(tag(QStringLiteral("Participant connected: ")) + identity);
    inVoice_.insert(identity);
    speaking_.insert(identity, false);
    notify();
}

// The volume is forgotten too, so a participant who comes back starts at the default of 1.0.
void LiveKitVoiceService::participantDisconnected(const QString& identity) {
    klog(tag(QStringLiteral("Participant disconnected: ")) + identity);
    inVoice_.remove(identity);
    speaking_.remove(identity);
    volumes_.remove(identity);
    notify();
}

void LiveKitVoiceService::trackPublished(const QString& identity, TrackKind kind) {
    if (kind == TrackKind::audio) klog(tag(QStringLiteral("Audio track published by: ")) + identity);
}

void LiveKitVoiceService::trackSubscribed(const QString& identity, TrackKind kind, const QString& trackSid,
                                          bool publicationMuted) {
    if (kind != TrackKind::audio) return;
    klog(tag(QStringLiteral("Subscribed to audio from: ")) + identity + QStringLiteral(". Track sid: ") + trackSid);
    if (publicationMuted) {
        klog(tag(QStringLiteral("Warning: Subscribed track from ")) + identity +
             QStringLiteral(" is initially MUTED in publication."));
    }
    // A subscribed audio track marks its sender as present even without an earlier
    // `participantConnected`; the speaking state is not touched here.
    inVoice_.insert(identity);
    notify();
}

void LiveKitVoiceService::activeSpeakersChanged(const QStringList& identities) {
    // The list is the complete set of current speakers: everyone is cleared first, then each
    // listed identity is set. Listed identities not yet known are added to `speaking_` but not to
    // `inVoice_`.
    for (auto it = speaking_.begin(); it != speaking_.end(); ++it) it.value() = false;
    for (const QString& identity : identities) speaking_.insert(identity, true);
    notify();
}

void LiveKitVoiceService::disconnected(const QString& reason) {
    klog(tag(QStringLiteral("Room disconnected: ")) + reason);
    // The state drops to disconnected on every room disconnect; a reconnect is scheduled only
    // while `shouldReconnect_` is set.
    state_ = VoiceConnectionState::disconnected;
    notify();
    if (shouldReconnect_) scheduleReconnect();
}

void LiveKitVoiceService::connectionQualityChanged(const QString& identity, ConnectionQuality quality) {
    klog(tag(QStringLiteral("Connection quality for ")) + identity + QStringLiteral(": ") +
         connectionQualityName(quality));
    // Poor or lost quality only adds a warning line; nothing else reacts.
    if (quality == ConnectionQuality::poor || quality == ConnectionQuality::lost) {
        klog(tag(QStringLiteral("WARNING: Poor connection detected for ")) + identity +
             QStringLiteral(". This may cause one-way audio."));
    }
}

void LiveKitVoiceService::localTrackPublished(TrackKind kind, bool muted, bool enabled) {
    klog(tag(QStringLiteral("Local track published: ")) + trackKindName(kind));
    if (kind == TrackKind::audio) {
        klog(tag(QStringLiteral("Audio track details: muted=")) + flag(muted) + QStringLiteral(", enabled=") +
             flag(enabled));
    }
}

void LiveKitVoiceService::trackMuted(const QString& identity, TrackKind kind) {
    klog(tag(QStringLiteral("Track muted: ")) + identity + QStringLiteral(" - ") + trackKindName(kind));
}

void LiveKitVoiceService::trackUnmuted(const QString& identity) {
    klog(tag(QStringLiteral("Track unmuted: ")) + identity);
}

}  // namespace kaleidra
