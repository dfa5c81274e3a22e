#pragma once

typedef struct _GstElement GstElement;

namespace kaleidra::devserver {

// What the forwarding connections get from rtpbin instead of a jitter buffer: packets
// go on as they arrive, on the thread that brought them. It carries the jitter
// buffer's properties that webrtcbin and rtpbin set ("latency", "do-retransmission"),
// without acting on them.
GstElement* makePassThroughJitterBuffer();

}  // namespace kaleidra::devserver
