#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace kaleidra::voice {

// Carries work from GStreamer's threads to the UI thread. The owner closes it
// before it goes away; posts after that are dropped, and Qt drops posted work of
// a deleted target.
class ThreadBridge {
public:
    explicit ThreadBridge(QObject* target) : target_(target) {}

    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (target_) QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* target_;
};

using ThreadBridgePtr = std::shared_ptr<ThreadBridge>;

}  // namespace kaleidra::voice
