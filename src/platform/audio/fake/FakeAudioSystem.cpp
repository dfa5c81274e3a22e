/*
 * Backs the scripted audio system for tests. Each enumeration is answered on a later turn through
 * ContextCallback with whatever `enumeration` holds at that moment, or parked in held_ while
 * holdEnumerations is set. plug() swaps the device list and bumps a counter whose listeners are
 * the watchers. Every loopback created shares the one LoopbackState with the test, which queues
 * blocks and failures there and reads back the open and close counts.
 */
#include "FakeAudioSystem.h"

#include "core/common/ContextCallback.h"

namespace kaleidra {

namespace {

class FakeLoopback final : public MicLoopback {
public:
    FakeLoopback(std::shared_ptr<FakeAudioSystem::LoopbackState> state, QString openError)
        : state_(std::move(state)), openError_(std::move(openError)) {}

    bool open(std::uint32_t input, std::uint32_t output, QString* error) override {
        // Counts attempts, failed ones included.
        ++state_->opens;
        if (!openError_.isEmpty()) {
            if (error) *error = openError_;
            return false;
        }
        state_->open = true;
        state_->input = input;
        state_->output = output;
        return true;
    }
    std::optional<QString> poll(const BlockSink& block) override {
        // Emptying pending here hands each queued block out exactly once.
        const QList<QByteArray> blocks = std::exchange(state_->pending, {});
        for (const QByteArray& b : blocks) block(b.constData(), static_cast<int>(b.size()));
        // A failure is reported by one poll only, then cleared.
        return std::exchange(state_->failure, std::nullopt);
    }
    void close() override {
        // Counts only an open-to-closed change, so a second close or a close after a failed open
        // adds nothing.
        if (state_->open) ++state_->closes;
        state_->open = false;
    }

private:
    std::shared_ptr<FakeAudioSystem::LoopbackState> state_;
    QString openError_;
};

}  // namespace

void FakeAudioSystem::enumerateDevices(QObject* context, EnumerationDone done) {
    ++enumerations;
    ContextCallback<const DeviceEnumeration&> callback(context, std::move(done));
    // Held callbacks get `enumeration` as it stands when answerHeld() runs, not as it stood at the
    // request.
    if (holdEnumerations) return held_.append(callback);
    callback.later(enumeration);
}

void FakeAudioSystem::answerHeld() {
    for (const auto& callback : std::exchange(held_, {})) callback.later(enumeration);
}

Subscription FakeAudioSystem::watchDevices(QObject* context, std::function<void()> changed) {
    return changes_.listen(context, std::move(changed));
}

std::unique_ptr<MicLoopback> FakeAudioSystem::createLoopback() {
    // openError is copied now, so changing it later does not affect loopbacks already made.
    return std::make_unique<FakeLoopback>(loopback, openError);
}

void FakeAudioSystem::plug(QList<MediaDevice> devices) {
    enumeration.status = DeviceEnumeration::Status::Ok;
    enumeration.devices = std::move(devices);
    // The counter's value carries no meaning; it differs on every call and watchers get no data.
    changes_.set(changes_.value() + 1);
}

}  // namespace kaleidra
