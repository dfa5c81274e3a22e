#pragma once

#include <functional>

namespace kaleidra {

// Runs callbacks later from the event loop, in the order they were deferred.
// One posted event drains the whole queue, so a burst of deliveries costs one
// event-loop wake-up instead of one each. Used by EventSource; one queue per thread.
class DeferredDelivery {
public:
    static void defer(std::function<void()> delivery);
};

}  // namespace kaleidra
