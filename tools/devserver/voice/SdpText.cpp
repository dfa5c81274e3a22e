/*
 * Reads and rewrites SDP text line by line. media walks the lines once, opening a Media record at
 * each m= line and filling it from the a= lines that follow. labelAudioStreams gathers each m=
 * section and rewrites the stream lines of the audio ones before passing them on. acceptAudioLevel
 * copies an answer, dropping its audio-level extmap lines and re-adding one after each mid the
 * offer had a level id for. Both rewriters join with CRLF and end with one.
 */
#include "SdpText.h"


namespace kaleidra::devserver::SdpText {

namespace {

// Splitting on LF and chopping a trailing CR accepts CRLF and LF alike; trailing empty lines, such
// as the one after the final break, are removed so the rejoin adds no blank lines.
QStringList splitLines(const QString& sdp) {
    QStringList lines = sdp.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Matches whole lines only, so a direction line with trailing text is not recognised.
bool isDirection(const QString& line) {
    return line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly") || line == QLatin1String("a=recvonly") ||
           line == QLatin1String("a=inactive");
}

}  // namespace

QList<Media> media(const QString& sdp) {
    QList<Media> result;
    for (const QString& line : splitLines(sdp)) {
        if (line.startsWith(QLatin1String("m="))) {
            const QStringList parts = line.mid(2).split(QLatin1Char(' '));
            Media m;
            m.kind = parts.value(0);
            // Port 0 marks a rejected section: "m=audio 0 UDP/TLS/RTP/SAVPF 111" gives kind audio,
            // rejected true.
            m.rejected = parts.value(1) == QLatin1String("0");
            m.direction = QStringLiteral("sendrecv");
            result.append(m);
            continue;
        }
        // Session-level lines before the first m= line are skipped.
        if (result.isEmpty()) continue;
        Media& m = result.last();
        if (line.startsWith(QLatin1String("a=mid:"))) {
            m.mid = line.mid(6).trimmed();
        } else if (isDirection(line)) {
            // Strips "a=", leaving for example "sendonly", one of the values Media::sends accepts.
            m.direction = line.mid(2);
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            // a=msid:<stream> <track>; a missing part becomes an empty string through value().
            const QStringList parts = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            m.streamId = parts.value(0);
            m.trackId = parts.value(1);
        } else if (line.startsWith(QLatin1String("a=extmap:")) && line.contains(QLatin1String(kAudioLevelUri))) {
            // a=extmap:<id>[/<direction>] <uri>
            const QString value = line.mid(9).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 0, 0);
            // For "a=extmap:3/sendrecv <uri>" the value is "3"; an unreadable id or one outside
            // 1..14 leaves audioLevelId at 0.
            bool ok = false;
            const int id = value.toInt(&ok);
            if (ok && id >= 1 && id <= 14) m.audioLevelId = id;
        }
    }
    return result;
}

QString labelAudioStreams(const QString& sdp, const std::vector<std::optional<StreamLabel>>& labels) {
    QStringList out;
    // audioIndex counts m=audio sections from 0, so the n-th audio section takes labels[n]; other
    // sections pass through unchanged.
    int audioIndex = -1;
    bool inAudio = false;
    QStringList section;
    auto flush = [&] {
        if (!inAudio) {
            out += section;
            section.clear();
            return;
        }
        // Audio sections beyond labels.size() count as unlabelled.
        const auto& label = audioIndex < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(audioIndex)] : std::nullopt;
        bool inactive = false;
        // Fallback cname when no a=ssrc line in the section carries one; otherwise the last cname
        // found is reused.
        QString cname = QStringLiteral("kaleidra");
        QStringList kept;
        for (const QString& line : section) {
            // recvonly also counts here, since such a section sends nothing and gets no stream
            // label.
            if (line == QLatin1String("a=inactive") || line == QLatin1String("a=recvonly")) inactive = true;
            if (line.startsWith(QLatin1String("a=ssrc:"))) {
                const int at = line.indexOf(QLatin1String(" cname:"));
                if (at > 0) cname = line.mid(at + 7);
                continue;
            }
            // Every existing msid, ssrc and ssrc-group line is dropped; only a labelled sending
            // section gets new ones, appended at its end.
            if (line.startsWith(QLatin1String("a=msid:")) || line.startsWith(QLatin1String("a=ssrc-group:"))) continue;
            kept.append(line);
        }
        if (label && !inactive) {
            const QString msid = label->streamId + QLatin1Char(' ') + label->trackId;
            kept.append(QStringLiteral("a=msid:") + msid);
            // With label {P|T, T, 1234} and cname x this yields "a=msid:P|T T", "a=ssrc:1234
            // cname:x" and "a=ssrc:1234 msid:P|T T".
            kept.append(QStringLiteral("a=ssrc:%1 cname:%2").arg(label->ssrc).arg(cname));
            kept.append(QStringLiteral("a=ssrc:%1 msid:%2").arg(label->ssrc).arg(msid));
        }
        out += kept;
        section.clear();
    };
    for (const QString& line : splitLines(sdp)) {
        if (line.startsWith(QLatin1String("m="))) {
            // Each m= line closes the previous section, or the session part, which has inAudio
            // false, before its own section starts.
            flush();
            inAudio = line.startsWith(QLatin1String("m=audio "));
            if (inAudio) ++audioIndex;
        }
        section.append(line);
    }
    // Closes the last section, which no following m= line flushes.
    flush();
    return out.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

QString acceptAudioLevel(const QString& answer, const QList<Media>& offered) {
    QStringList out;
    for (const QString& line : splitLines(answer)) {
        // Audio-level extmap lines already in the answer are dropped, so only ids from the offer
        // appear, one per matching mid.
        if (line.startsWith(QLatin1String("a=extmap:")) && line.contains(QLatin1String(kAudioLevelUri))) continue;
        out.append(line);
        if (!line.startsWith(QLatin1String("a=mid:"))) continue;
        const QString mid = line.mid(6).trimmed();
        for (const Media& m : offered) {
            if (m.kind == QLatin1String("audio") && m.mid == mid && m.audioLevelId > 0) {
                // Placed right after the matching a=mid line and using the offered id, the one the
                // client will write into its packets.
                out.append(QStringLiteral("a=extmap:%1 %2").arg(m.audioLevelId).arg(QLatin1String(kAudioLevelUri)));
            }
        }
    }
    return out.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

}  // namespace kaleidra::devserver::SdpText
