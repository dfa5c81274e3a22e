#pragma once

#include <QString>

#include <map>
#include <vector>

namespace kaleidra::devserver {

// Who is speaking, from the RFC 6464 levels gathered over one interval per
// participant: active when at least 40 % of the packets were at 35 dBov or louder;
// the level is the loudest packet made linear, weighted by that share, smoothed over
// two intervals and rounded up to eighths. Only changes are reported; a speaker who
// stops is reported once with level 0, inactive.
class SpeakerTracker {
public:
    struct Window {
        int packets = 0;
        int loud = 0;
        int loudest = 127;  // -dBov
    };
    struct Change {
        QString participantSid;
        float level = 0;
        bool active = false;
        bool operator==(const Change&) const = default;
    };

    std::vector<Change> update(const std::map<QString, Window>& windows);
    void forget(const QString& participantSid);

private:
    std::map<QString, float> smoothed_;
    std::map<QString, float> reported_;
};

}  // namespace kaleidra::devserver
