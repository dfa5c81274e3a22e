#pragma once

#include <chrono>

namespace kaleidra::devserver {

// Faults switched on through the admin API so tests can watch the program cope
// with a misbehaving backend. Times are on the injected scheduler's clock.
struct FaultState {
    using Duration = std::chrono::milliseconds;

    Duration silencePingsUntil{0};  // pings get no answer before this
    Duration silenceRpcUntil{0};    // RPC calls are dropped unanswered before this
    Duration refuseUntil{0};        // new connections are cut before this (admin paths excepted)
    bool refuseConnections = false; // ... or for as long as this is set
    int delayMs = 0;                // every answer (HTTP and WebSocket) waits this long
    int healthStatus = 0;           // 0: /health answers 200; otherwise this status

    bool refusing(Duration now) const { return refuseConnections || now < refuseUntil; }
};

}  // namespace kaleidra::devserver
