#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace kaleidra::devserver {

class RtpFanout;
struct WebRtcPeerGuard;

// One WebRTC peer connection on GStreamer's webrtcbin, in a pipeline of its own,
// ICE on 127.0.0.1 only. GStreamer calls back on its own threads; every result is
// handed to this object's thread before a signal goes out.
class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    struct Options {
        int jitterLatencyMs = 10;  // 0: no jitter buffer, packets go on as they arrive
        bool dataChannels = false;  // "_reliable" and "_lossy", created before the first offer
    };

    WebRtcPeer(const QString& name, const Options& options, QObject* parent = nullptr);
    ~WebRtcPeer() override;

    bool isValid() const { return webrtc_ != nullptr; }

    // Offerer side.
    void createOffer();
    void setRemoteAnswer(const QString& sdp);
    // Answerer side: the answer comes back through localDescription().
    void answerOffer(const QString& sdp);
    void addIceCandidate(int mlineIndex, const QString& candidate);

    // A send-only audio stream (RTP Opus, payload 111, this SSRC) fed through the
    // returned source pad (for RtpFanout::addSink, with pipeline()); it stays valid
    // for this peer's life and is the same pad for every stream: packets find their
    // m-line by SSRC. The stream is identified by its index.
    GstPad* addForwardedStream(quint32 ssrc, int* index);
    GstElement* pipeline() const { return pipeline_; }
    GstPad* forwardPad() const { return forwardPad_; }
    // Where forwarded packets go once an answer is in force: a pad straight in front
    // of the connection's SRTP encoder, past rtpbin (no RTP session work, FEC, RTX or
    // clock sync per packet; packets need no timestamps there). Null when that path
    // cannot be made: forwardPad() with pipeline() then.
    GstPad* directForwardPad();
    // A send-only audio stream from a parsed launch description ending in RTP Opus
    // (test and benchmark clients), with the RFC 6464 extension under the given id.
    bool addLocalStream(const QString& launch, int audioLevelId);
    // The stream stops being sent; the next offer marks it inactive.
    void deactivateStream(int index);

signals:
    void localDescription(const QString& type, const QString& sdp);
    // The answer given to setRemoteAnswer() is in force (ok) or was refused.
    void remoteAnswerApplied(bool ok);
    void iceCandidate(int mlineIndex, const QString& candidate);
    void connected();
    void failed(const QString& reason);
    // A received audio stream, already flowing into the fan-out (which has no sinks yet).
    void incomingAudio(const QString& mid, std::shared_ptr<RtpFanout> fanout);

private:
    friend struct WebRtcPeerCallbacks;
    void onConnectionState(int state);
    void endRemoteCandidates();

    Options options_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    void* iceAgent_ = nullptr;  // webrtcbin's ICE object, kept for the pipeline's life
    std::shared_ptr<WebRtcPeerGuard> guard_;
    std::vector<void*> transceivers_;  // one reference per added stream
    std::vector<void*> channels_;
    GstPad* forwardPad_ = nullptr;  // shared by every forwarded stream
    GstPad* directPad_ = nullptr;   // see directForwardPad()
    bool directTried_ = false;
    bool reportedConnected_ = false;
    bool reportedFailed_ = false;
};

}  // namespace kaleidra::devserver
