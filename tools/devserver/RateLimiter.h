#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>

namespace kaleidra::devserver {

// Sliding-window limit per key: at most `maxEvents` in any `window`. A limit of 0
// lets everything through. Time comes from the caller (the injected scheduler).
class RateLimiter {
public:
    using Duration = std::chrono::milliseconds;

    RateLimiter(int maxEvents, Duration window) : max_(maxEvents), window_(window) {}

    // Counts an event for `key` when there is room and answers 0; otherwise counts
    // nothing and answers how long until there is room again.
    Duration tryAcquire(const QString& key, Duration now);
    void forget(const QString& key) { events_.remove(key); }
    int trackedKeys() const { return static_cast<int>(events_.size()); }

private:
    void prune(Duration now);

    int max_;
    Duration window_;
    QHash<QString, std::deque<Duration>> events_;
    Duration lastPrune_{0};
};

}  // namespace kaleidra::devserver
