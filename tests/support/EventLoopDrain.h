#pragma once

namespace kaleidra {
class ManualScheduler;
}

namespace kaleidra::test {

// Runs the calling thread's pending work until a whole round finds none: posted
// events (queued calls, deferred deliveries, deferred deletes) and, given a manual
// scheduler, timers already due. Wall-clock timers are not waited for. When work is
// still appearing after `maxRounds` rounds the current test fails with a message
// and false is returned, instead of spinning for ever.
bool drainUntilIdle(ManualScheduler* scheduler = nullptr, int maxRounds = 1000);

}  // namespace kaleidra::test
