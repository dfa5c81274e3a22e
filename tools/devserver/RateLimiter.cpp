#include "RateLimiter.h"

namespace kaleidra::devserver {

RateLimiter::Duration RateLimiter::tryAcquire(const QString& key, Duration now) {
    if (max_ <= 0) return Duration(0);
    if (now - lastPrune_ > window_) prune(now);
    auto& times = events_[key];
    while (!times.empty() && now - times.front() >= window_) times.pop_front();
    if (static_cast<int>(times.size()) >= max_) return times.front() + window_ - now;
    times.push_back(now);
    return Duration(0);
}

// Keys whose events have all aged out are dropped, so the table does not grow with
// every user ever seen.
void RateLimiter::prune(Duration now) {
    lastPrune_ = now;
    for (auto it = events_.begin(); it != events_.end();) {
        if (it->empty() || now - it->back() >= window_) {
            it = events_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kaleidra::devserver
