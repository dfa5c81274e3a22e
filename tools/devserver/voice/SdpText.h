#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace kaleidra::devserver {

// The few SDP facts the room server reads from a client's offer, and the stream
// labels it writes into its own offers. Lines are split on CRLF or LF; anything
// unreadable is simply not found.
namespace SdpText {

inline constexpr const char* kAudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

struct Media {
    QString kind;        // "audio", "video", "application"
    QString mid;
    QString direction;   // "sendrecv" when the section names none
    QString streamId;    // from a=msid
    QString trackId;
    int audioLevelId = 0;
    bool rejected = false;  // port 0
    bool sends() const { return !rejected && (direction == QLatin1String("sendrecv") || direction == QLatin1String("sendonly")); }
};

QList<Media> media(const QString& sdp);

struct StreamLabel {
    QString streamId;
    QString trackId;
    quint32 ssrc = 0;
};

// The i-th audio section gets labels[i]: its a=msid and a=ssrc lines are replaced.
// A section without a label (or an inactive one) loses its msid and ssrc lines.
QString labelAudioStreams(const QString& sdp, const std::vector<std::optional<StreamLabel>>& labels);

// Our answers accept the client's audio-level extension (same id) in the audio
// sections it offered it for: the level is read from the packets as they pass.
QString acceptAudioLevel(const QString& answer, const QList<Media>& offered);

}  // namespace SdpText

}  // namespace kaleidra::devserver
