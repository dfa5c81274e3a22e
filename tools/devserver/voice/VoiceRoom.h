#pragma once

#include "SpeakerTracker.h"
#include "VoiceParticipant.h"
#include "VoiceSettings.h"

#include <QObject>

#include <vector>

namespace kaleidra::devserver {

class VoiceServer;

// One room: its participants, what they learn about each other, who receives
// whose tracks (everyone everything), and the periodic speaker report.
class VoiceRoom : public QObject {
    Q_OBJECT
public:
    VoiceRoom(VoiceServer& server, QString name, Scheduler& scheduler);
    ~VoiceRoom() override;

    const QString& name() const { return name_; }
    const QString& sid() const { return sid_; }
    const VoiceSettings& settings() const;
    bool pingsSilenced() const;

    int size() const { return static_cast<int>(participants_.size()); }
    VoiceParticipant* find(const QString& identity) const;
    const std::vector<VoiceParticipant*>& participants() const { return participants_; }

    void join(QWebSocket* socket, const RtcGrant& grant);
    // Server-side ends: the participant gets a Leave with the reason.
    void remove(VoiceParticipant* participant, livekit::DisconnectReason reason, bool canReconnect = false);

    // From participants.
    void participantChanged(VoiceParticipant& participant);
    void trackPublished(VoiceParticipant& publisher, const VoiceParticipant::Track& track);
    void trackUnpublished(VoiceParticipant& publisher, const QString& trackSid);

    livekit::Room info() const;

signals:
    void emptied(VoiceRoom* room);

private:
    void onGone(VoiceParticipant* participant, livekit::DisconnectReason reason);
    void reportSpeakers();
    void broadcast(const livekit::SignalResponse& response, const VoiceParticipant* except = nullptr);

    VoiceServer& server_;
    QString name_;
    QString sid_;
    Scheduler& scheduler_;
    qint64 createdAtMs_ = 0;
    std::vector<VoiceParticipant*> participants_;
    SpeakerTracker speakers_;
    Scheduler::TimerId speakerTimer_ = Scheduler::kNoTimer;
};

}  // namespace kaleidra::devserver
