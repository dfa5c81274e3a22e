#pragma once

#include <QSet>
#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;

namespace kaleidra::voice {

// Keeps received RTP of streams the negotiated descriptions do not name yet away
// from webrtcbin: it cannot place such a stream and crashes on it. A server may
// start forwarding a new track before its offer is answered (under load the answer
// comes late), so packets are let through only once both descriptions name them.
class StreamGate {
public:
    struct State {
        std::mutex mutex;
        QSet<quint32> ssrcs;
        bool any = false;  // the descriptions name no streams: nothing to check against
    };

    // Watches the RTP `webrtc` receives (its rtpbin's receive pads); nothing passes
    // until admit().
    explicit StreamGate(GstElement* webrtc);

    // The streams of `sdp`, the remote description now in force with its answer.
    void admit(const QString& sdp);

    // The SSRCs the audio sections of `sdp` name; none when a section that sends
    // names none (such streams are known by other means, every one is let through).
    static std::optional<QSet<quint32>> ssrcsOf(const QString& sdp);
    // Whether one received packet goes on: RTP of an admitted stream, or anything
    // that is not RTP.
    static bool passes(State& state, const quint8* data, std::size_t size);

private:
    std::shared_ptr<State> state_;
};

}  // namespace kaleidra::voice
