#include "LazyMedia.h"

#include "MediaLoader.h"
#include "MediaModule.h"

#include <QPointer>

namespace kaleidra {

namespace {

// Runs `call` from the event loop, and not at all once `context` is gone (a null
// context binds to nothing).
void later(QObject* context, QObject* fallback, std::function<void()> call) {
    // The QPointer notices when context is destroyed, and bound separates a null context (always
    // runs) from a destroyed one (skipped).
    QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    // The call is queued on fallback, so Qt drops it if fallback is destroyed before the event
    // loop gets to it.
    QMetaObject::invokeMethod(
        fallback,
        [guard, bound, call = std::move(call)] {
            if (bound && guard.isNull()) return;
            call();
        },
        Qt::QueuedConnection);
}

class UnavailableLoopback final : public MicLoopback {
public:
    bool open(std::uint32_t, std::uint32_t, QString* error) override {
        // Opening always fails with the unavailable message.
        if (error) *error = MediaLoader::unavailableMessage();
        return false;
    }
    // Each poll reports the message and never calls the sink.
    std::optional<QString> poll(const BlockSink&) override { return MediaLoader::unavailableMessage(); }
    void close() override {}
};

class UnavailableRoom final : public VoiceRoom {
public:
    void connect(const QString&, const QString&, const VoiceConnectOptions&, Done done) override { fail(done); }
    void disconnect(Done done) override {
        // Disconnecting reports success (nullopt) on a later loop turn; it is queued on context_,
        // so it is dropped if the room is destroyed first.
        if (done) later(nullptr, &context_, [done] { done(std::nullopt); });
    }
    void setMicrophoneEnabled(bool, const CaptureOptions&, Done done) override { fail(done); }
    void publishMicrophoneMuted(const CaptureOptions&, Done done) override { fail(done); }
    std::optional<bool> localAudioMuted() const override { return std::nullopt; }
    QStringList remoteParticipants() const override { return {}; }
    void setOutputDevice(const std::optional<QString>&) override {}
    void setParticipantVolume(const QString&, double) override {}
    void setEventsListener(VoiceRoomEvents*) override {}

private:
    void fail(const Done& done) {
        // Bound to the room: nothing runs once it is gone.
        if (done) later(&context_, &context_, [done] { done(MediaLoader::unavailableMessage()); });
    }
    // A plain QObject member used as the target of queued callbacks, so destroying the room drops
    // its pending calls.
    QObject context_;
};

}  // namespace

// ---- devices ---------------------------------------------------------------

struct LazyAudioSystem::Watcher {
    // context and bound follow the same rule as later(); cancelled is set by the returned
    // Subscription, and real holds the real subscription once attached.
    QPointer<QObject> context;
    bool bound = false;
    std::function<void()> changed;
    bool cancelled = false;
    Subscription real;
};

LazyAudioSystem::LazyAudioSystem(MediaLoader& loader, QObject* parent) : QObject(parent), loader_(loader) {}

LazyAudioSystem::~LazyAudioSystem() {
    for (auto& watcher : watchers_) watcher->real.cancel();
}

AudioSystem* LazyAudioSystem::real() {
    if (real_) return real_.get();
    // When module() gives null, nothing is cached and the next call tries again.
    MediaModule* module = loader_.module();
    if (!module) return nullptr;
    real_ = module->createAudioSystem();
    // Pending watches are attached once the real system exists; cancelled ones and ones whose
    // context died are skipped.
    for (auto& watcher : watchers_) {
        if (watcher->cancelled || (watcher->bound && watcher->context.isNull())) continue;
        watcher->real = real_->watchDevices(watcher->context, watcher->changed);
    }
    return real_.get();
}

void LazyAudioSystem::enumerateDevices(QObject* context, EnumerationDone done) {
    // real() loads the module if needed, so enumerating is one of the calls that trigger loading.
    if (AudioSystem* system = real()) {
        system->enumerateDevices(context, std::move(done));
        return;
    }
    // Without the module, done receives Unavailable and the message on a later loop turn, unless
    // context is destroyed first.
    later(context, this, [done = std::move(done)] {
        DeviceEnumeration result;
        result.status = DeviceEnumeration::Status::Unavailable;
        result.error = MediaLoader::unavailableMessage();
        done(result);
    });
}

Subscription LazyAudioSystem::watchDevices(QObject* context, std::function<void()> changed) {
    // Once the real system exists, watches go straight to it.
    if (real_) return real_->watchDevices(context, std::move(changed));
    // Nothing can change before the devices were first read: the watch starts with the module.
    auto watcher = std::make_shared<Watcher>();
    watcher->context = context;
    watcher->bound = context != nullptr;
    watcher->changed = std::move(changed);
    watchers_.push_back(watcher);
    std::weak_ptr<Watcher> weak = watcher;
    // Cancelling before attachment marks the watcher so real() skips it; after attachment it also
    // cancels the real subscription; once the watcher is gone it does nothing.
    return Subscription([weak] {
        if (auto w = weak.lock()) {
            w->cancelled = true;
            w->real.cancel();
        }
    });
}

AudioSystem::NumberedDevices LazyAudioSystem::numberedDevices() {
    if (AudioSystem* system = real()) return system->numberedDevices();
    // Empty input and output lists, carrying the message.
    return {{}, {}, MediaLoader::unavailableMessage()};
}

std::unique_ptr<MicLoopback> LazyAudioSystem::createLoopback() {
    if (AudioSystem* system = real()) return system->createLoopback();
    // Each call without the module gives a fresh loopback whose open fails.
    return std::make_unique<UnavailableLoopback>();
}

// ---- sounds ----------------------------------------------------------------

LazySoundPlayer::LazySoundPlayer(MediaLoader& loader) : loader_(loader) {}

LazySoundPlayer::~LazySoundPlayer() = default;

// error is written only when the module is missing.
SoundPlayer* LazySoundPlayer::real(std::optional<QString>* error) {
    if (real_) return real_.get();
    MediaModule* module = loader_.module();
    if (!module) {
        *error = MediaLoader::unavailableMessage();
        return nullptr;
    }
    real_ = module->createSoundPlayer();
    // A failed bind is retried by the play calls themselves.
    (void)real_->bind();
    return real_.get();
}

std::optional<QString> LazySoundPlayer::playFile(const QString& path) {
    std::optional<QString> error;
    SoundPlayer* player = real(&error);
    // When no player exists, error holds the unavailable message.
    return player ? player->playFile(path) : error;
}

std::optional<QString> LazySoundPlayer::beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    std::optional<QString> error;
    SoundPlayer* player = real(&error);
    return player ? player->beep(frequencyHz, durationMs) : error;
}

// ---- voice rooms -----------------------------------------------------------

LazyVoiceRooms::LazyVoiceRooms(MediaLoader& loader, Scheduler* scheduler) : loader_(loader), scheduler_(scheduler) {}

LazyVoiceRooms::~LazyVoiceRooms() = default;

VoiceRoomFactory* LazyVoiceRooms::real() {
    if (real_) return real_.get();
    // The scheduler is passed to the module as it was given, even if null.
    if (MediaModule* module = loader_.module()) real_ = module->createVoiceRooms(scheduler_);
    return real_.get();
}

std::unique_ptr<VoiceRoom> LazyVoiceRooms::createRoom() {
    if (VoiceRoomFactory* rooms = real()) return rooms->createRoom();
    // Without the module, each call returns a new UnavailableRoom and loading is tried again on
    // the next call.
    return std::make_unique<UnavailableRoom>();
}

void LazyVoiceRooms::prepare() {
    // prepare goes through real(), so it loads the module when it can and does nothing when it
    // cannot.
    if (VoiceRoomFactory* rooms = real()) rooms->prepare();
}

}  // namespace kaleidra
