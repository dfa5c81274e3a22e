/*
 * Turns per-interval level tallies into speaking-state changes. update computes a smoothed level
 * for each participant's window, compares it with the last reported value and returns only
 * differences. forget removes a participant from both maps. smoothed_ and reported_ persist
 * between calls, so each update call continues from the previous interval's values.
 */
#include "SpeakerTracker.h"

#include <cmath>

namespace kaleidra::devserver {

std::vector<SpeakerTracker::Change> SpeakerTracker::update(const std::map<QString, Window>& windows) {
    std::vector<Change> changes;
    for (const auto& [sid, window] : windows) {
        // For 50 packets with 25 loud, share is 0.5 and active; loudest 20 gives 0.1 × 0.5 = 0.05,
        // smoothed from 0 to 0.0333, reported as 0.125 after rounding up to eighths.
        const float share = window.packets > 0 ? static_cast<float>(window.loud) / static_cast<float>(window.packets) : 0.0f;
        const bool active = window.packets > 0 && share >= 0.4f;
        float& smoothed = smoothed_[sid];
        float level = 0;
        if (active) {
            const float linear = std::pow(10.0f, -static_cast<float>(window.loudest) / 20.0f) * share;
            smoothed += (linear - smoothed) * (2.0f / 3.0f);
            level = std::ceil(smoothed * 8.0f) / 8.0f;
        } else {
            smoothed = 0;
        }
        const auto last = reported_.find(sid);
        const float before = last == reported_.end() ? 0.0f : last->second;
        // An unchanged rounded level yields no change; a participant never reported counts as 0.
        if (level == before) continue;
        reported_[sid] = level;
        changes.push_back(Change{sid, level, level > 0});
    }
    // Participants without a window this time have stopped.
    for (auto it = reported_.begin(); it != reported_.end(); ++it) {
        // Only participants last reported above 0 are closed out, and only once, since their
        // reported level becomes 0 here.
        if (it->second > 0 && windows.find(it->first) == windows.end()) {
            it->second = 0;
            smoothed_[it->first] = 0;
            changes.push_back(Change{it->first, 0, false});
        }
    }
    return changes;
}

void SpeakerTracker::forget(const QString& participantSid) {
    smoothed_.erase(participantSid);
    reported_.erase(participantSid);
}

}  // namespace kaleidra::devserver
