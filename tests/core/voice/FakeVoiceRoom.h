/*
 * Stands in for the voice room in tests: each operation records its arguments in a Log at call
 * time and hands its completion to the Scheduler with zero delay, so nothing completes until the
 * test drives the clock. The Script decides whether connect and the microphone calls succeed, and
 * which participants are present. Two flags model the local microphone track, and localAudioMuted
 * reports them. FakeVoiceRoomFactory copies its current Script into each new room and keeps that
 * room's Log in creation order, so a test can read the Log even after the room is gone.
 */
#pragma once

#include "core/common/Scheduler.h"
#include "core/voice/VoiceRoom.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <vector>

namespace kaleidra::test {

// A voice room under the test's control. Every operation completes through the
// scheduler (delay 0), so a test runs it with runDue(); events are raised by the
// test through listener().
class FakeVoiceRoom final : public VoiceRoom {
public:
    // An engaged error makes the matching completion pass that string to done and skip the state
    // change; an empty optional means success.
    struct Script {
        std::optional<QString> connectError;
        // Shared by setMicrophoneEnabled and publishMicrophoneMuted, so one scripted failure fails
        // both.
        std::optional<QString> micError;
        QStringList present;  // remote participants already in the room
    };
    // Held through shared_ptr by both the factory and the room, so it stays readable after the
    // room is destroyed.
    struct Log {
        QString url, token;
        VoiceConnectOptions options;
        QList<bool> micCalls;  // enabled flags, in order
        int mutedPublishes = 0;
        // Written by both microphone calls, so it holds the options of whichever ran last.
        std::optional<CaptureOptions> lastCapture;
        std::optional<QString> output;
        QHash<QString, double> volumes;
        int disconnects = 0;
        bool destroyed = false;
        // Only stored here; the fake itself never calls it.
        VoiceRoomEvents* listener = nullptr;
    };

    // clock and context are not owned; clock must outlive the room because the destructor cancels
    // timers through it.
    FakeVoiceRoom(Scheduler* clock, QObject* context, Script script, std::shared_ptr<Log> log)
        : clock_(clock), context_(context), script_(std::move(script)), log_(std::move(log)) {}
    ~FakeVoiceRoom() override {
        // timers_ holds every id ever scheduled, so this cancels all pending completions, whose
        // lambdas capture this and would otherwise run on a destroyed room.
        for (auto id : timers_) clock_->cancel(id);
        log_->destroyed = true;
    }

    // Arguments are logged at once; connected_ and done only change when the deferred task runs,
    // and done receives the scripted error or nullopt.
    void connect(const QString& url, const QString& token, const VoiceConnectOptions& options, Done done) override {
        log_->url = url;
        log_->token = token;
        log_->options = options;
        later([this, done] {
            if (!script_.connectError) connected_ = true;
            done(script_.connectError);
        });
    }
    void disconnect(Done done) override {
        ++log_->disconnects;
        // Counts the call and always reports success after the deferral, whatever the script says.
        later([done] { done(std::nullopt); });
    }
    void setMicrophoneEnabled(bool enabled, const CaptureOptions& options, Done done) override {
        log_->micCalls << enabled;
        log_->lastCapture = options;
        // On success, enabling publishes the track and unmutes it, while disabling only mutes it:
        // enable(true) then enable(false) leaves out_ true and muted_ true, so localAudioMuted
        // reports true.
        later([this, enabled, done] {
            if (!script_.micError && enabled) out_ = true;
            if (!script_.micError) muted_ = !enabled;
            done(script_.micError);
        });
    }
    // Publishes a muted track only when none exists yet; after a successful
    // setMicrophoneEnabled(true), this leaves muted_ false.
    void publishMicrophoneMuted(const CaptureOptions& options, Done done) override {
        ++log_->mutedPublishes;
        log_->lastCapture = options;
        later([this, done] {
            if (!script_.micError && !out_) out_ = muted_ = true;
            done(script_.micError);
        });
    }
    // Empty until a track is published, so tests can tell "no track" apart from "unmuted".
    std::optional<bool> localAudioMuted() const override {
        return out_ ? std::optional<bool>(muted_) : std::nullopt;
    }
    // Returns the scripted list as is; joins and leaves are not tracked.
    QStringList remoteParticipants() const override { return script_.present; }
    // Takes effect immediately with no deferral; a repeated identity in setParticipantVolume
    // overwrites the earlier level.
    void setOutputDevice(const std::optional<QString>& id) override { log_->output = id; }
    void setParticipantVolume(const QString& identity, double level) override { log_->volumes[identity] = level; }
    void setEventsListener(VoiceRoomEvents* listener) override { log_->listener = listener; }

private:
    // Each call adds a zero-delay single shot bound to context_ and keeps its id for the
    // destructor.
    void later(std::function<void()> f) { timers_.push_back(clock_->singleShot(Scheduler::Duration(0), context_, std::move(f))); }

    Scheduler* clock_;
    QObject* context_;
    Script script_;
    std::shared_ptr<Log> log_;
    bool connected_ = false;
    bool out_ = false;  // a microphone track is published, muted or not
    bool muted_ = false;
    std::vector<Scheduler::TimerId> timers_;
};

// Hands out FakeVoiceRooms following `script`; logs[i] belongs to the i-th room.
class FakeVoiceRoomFactory final : public VoiceRoomFactory {
public:
    FakeVoiceRoomFactory(Scheduler* clock, QObject* context) : clock_(clock), context_(context) {}

    // The log is pushed first, so logs.back() is this room's Log; the Script is copied here, so
    // later edits to script affect only later rooms.
    std::unique_ptr<VoiceRoom> createRoom() override {
        logs.push_back(std::make_shared<FakeVoiceRoom::Log>());
        return std::make_unique<FakeVoiceRoom>(clock_, context_, script, logs.back());
    }
    // Requires at least one createRoom call; returns the newest room's Log.
    FakeVoiceRoom::Log& last() { return *logs.back(); }

    // Public so a test can set it before the code under test asks for a room.
    FakeVoiceRoom::Script script;
    std::vector<std::shared_ptr<FakeVoiceRoom::Log>> logs;

private:
    Scheduler* clock_;
    QObject* context_;
};

}  // namespace kaleidra::test
