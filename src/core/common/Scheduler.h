#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace kaleidra {

// Every timer of the program goes through a Scheduler, so tests can drive time
// with ManualScheduler instead of waiting for it.
//
// A callback bound to a context object never runs once that object is gone:
// this is how "if still mounted" is expressed everywhere.
class Scheduler {
public:
    using TimerId = std::uint64_t;
    using Duration = std::chrono::milliseconds;
    static constexpr TimerId kNoTimer = 0;

    virtual ~Scheduler() = default;

    virtual TimerId singleShot(Duration delay, QObject* context, std::function<void()> callback) = 0;
    virtual TimerId periodic(Duration interval, QObject* context, std::function<void()> callback) = 0;
    // Cancelling an unknown, finished or already cancelled timer does nothing.
    virtual void cancel(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;
    // Monotonic time since an arbitrary origin.
    virtual Duration now() const = 0;
};

}  // namespace kaleidra
