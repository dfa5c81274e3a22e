/*
 * Keeps one room's participant list and relays between its members: join admits a socket as a new
 * participant, ends any live session with the same identity, sends the newcomer its join response,
 * announces it to the others and subscribes it to every track already carrying media. Participants
 * call back through participantChanged, trackPublished and trackUnpublished, which fan the change
 * out, and their gone signal reaches onGone, which unsubscribes everyone from the leaver's tracks
 * and announces the departure. A periodic timer gathers audio levels from microphone tracks and
 * broadcasts speaker changes. Once the list is empty, emptied is emitted on a later event-loop
 * turn.
 */
#include "VoiceRoom.h"

#include "VoiceServer.h"

#include "core/common/Logger.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace kaleidra::devserver {

namespace lk = livekit;

namespace {
QString randomId(const char* prefix) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id = QString::fromLatin1(prefix);
    // The prefix is followed by 12 characters drawn from the 62 letters and digits, so "PA_"
    // yields a 15-character id.
    for (int i = 0; i < 12; ++i) id += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return id;
}
}  // namespace

VoiceRoom::VoiceRoom(VoiceServer& server, QString name, Scheduler& scheduler)
    : QObject(&server), server_(server), name_(std::move(name)), sid_(randomId("RM_")), scheduler_(scheduler),
      createdAtMs_(QDateTime::currentMSecsSinceEpoch()) {
    // The interval is read from the settings once, here, when the room is built.
    speakerTimer_ = scheduler_.periodic(std::chrono::milliseconds(settings().speakerIntervalMs), this, [this] { reportSpeakers(); });
}

// Cancelling the timer keeps reportSpeakers from running once the room is destroyed.
VoiceRoom::~VoiceRoom() { scheduler_.cancel(speakerTimer_); }

const VoiceSettings& VoiceRoom::settings() const { return server_.settings(); }
bool VoiceRoom::pingsSilenced() const { return server_.pingsSilenced(); }

VoiceParticipant* VoiceRoom::find(const QString& identity) const {
    for (VoiceParticipant* p : participants_) {
        // Closing participants are skipped, so a session that is being replaced or ended no longer
        // counts as the holder of its identity.
        if (p->grant().identity == identity && !p->closing()) return p;
    }
    return nullptr;
}

lk::Room VoiceRoom::info() const {
    lk::Room room;
    room.set_sid(sid_.toStdString());
    room.set_name(name_.toStdString());
    // Both timeouts are fixed, at 300 and 20; a publisher is a participant with at least one track
    // whose fanout is set, counted once however many such tracks it has, while num_participants
    // also counts participants that are still closing.
    room.set_empty_timeout(300);
    room.set_departure_timeout(20);
    room.set_max_participants(static_cast<quint32>(settings().maxParticipantsPerRoom));
    room.set_creation_time(createdAtMs_ / 1000);
    room.set_creation_time_ms(createdAtMs_);
    int publishers = 0;
    for (const VoiceParticipant* p : participants_) {
        for (const auto& t : p->tracks()) {
            if (t.fanout) {
                ++publishers;
                break;
            }
        }
    }
    room.set_num_participants(static_cast<quint32>(participants_.size()));
    room.set_num_publishers(static_cast<quint32>(publishers));
    room.add_enabled_codecs()->set_mime("audio/opus");
    return room;
}

void VoiceRoom::join(QWebSocket* socket, const RtcGrant& grant) {
    // The same identity joining again replaces the old session.
    if (VoiceParticipant* old = find(grant.identity)) old->close(lk::DUPLICATE_IDENTITY, true);

    // No owner holds this object; it is freed by deleteLater in onGone after it emits gone.
    auto* participant = new VoiceParticipant(*this, socket, grant, randomId("PA_"), scheduler_);
    connect(participant, &VoiceParticipant::gone, this, &VoiceRoom::onGone);

    lk::JoinResponse join = server_.joinTemplate();
    // Pushed before info() is called, so the room info in the newcomer's join response already
    // counts it.
    participants_.push_back(participant);
    *join.mutable_room() = info();
    *join.mutable_participant() = participant->info();
    // The newcomer's own entry is reported as JOINED, even though its state_ starts out as
    // JOINING.
    join.mutable_participant()->set_state(lk::ParticipantInfo::JOINED);
    for (const VoiceParticipant* other : participants_) {
        // Closing participants, such as a session this join has just replaced, are left out of
        // other_participants.
        if (other != participant && !other->closing()) *join.add_other_participants() = other->info();
    }
    join.set_subscriber_primary(grant.canSubscribe);
    // start() runs before the subscriptions below, so the join response and first offer are sent
    // before any renegotiation they cause.
    participant->start(join, server_.refreshToken(grant));
    klog(QStringLiteral("[VoiceServer] %1 joined %2 (%3 present)").arg(grant.identity, name_).arg(participants_.size()));

    lk::SignalResponse update;
    *update.mutable_update()->add_participants() = participant->info();
    // The newcomer is excluded because its own info already went out in its join response.
    broadcast(update, participant);
    // Tracks already published go into the first offer.
    for (VoiceParticipant* other : participants_) {
        if (other == participant) continue;
        for (const auto& track : other->tracks()) {
            // Tracks without a fanout carry no media yet and are left for a later trackPublished.
            if (track.fanout) participant->subscribe(other->sid(), track);
        }
    }
}

void VoiceRoom::remove(VoiceParticipant* participant, lk::DisconnectReason reason, bool canReconnect) {
    // Only asks the participant to close; the list changes later, in onGone, once it emits gone.
    participant->close(reason, true, canReconnect);
}

void VoiceRoom::onGone(VoiceParticipant* participant, lk::DisconnectReason reason) {
    const auto it = std::find(participants_.begin(), participants_.end(), participant);
    // A participant no longer in the list is ignored, so a second gone for it has no effect.
    if (it == participants_.end()) return;
    participants_.erase(it);
    // Forgetting the sid keeps the departed participant out of later speaker reports.
    speakers_.forget(participant->sid());
    klog(QStringLiteral("[VoiceServer] %1 left %2").arg(participant->grant().identity, name_));
    for (const auto& track : participant->tracks()) {
        // Only tracks with a fanout were subscribed to by others, so only those are unsubscribed.
        if (!track.fanout) continue;
        for (VoiceParticipant* other : participants_) other->unsubscribe(track.sid);
    }
    // A replaced session goes quietly: the new one already stands for the identity.
    if (reason != lk::DUPLICATE_IDENTITY) {
        lk::SignalResponse update;
        lk::ParticipantInfo info = participant->info();
        info.set_state(lk::ParticipantInfo::DISCONNECTED);
        info.set_disconnect_reason(reason);
        *update.mutable_update()->add_participants() = info;
        broadcast(update);
    }
    // deleteLater rather than delete, because this slot runs from the participant's own gone
    // signal.
    participant->deleteLater();
    // Checked later: a join may be replacing the last one right now.
    QMetaObject::invokeMethod(this, [this] { if (participants_.empty()) emit emptied(this); }, Qt::QueuedConnection);
}

// The update goes to every participant, the changed one included.
void VoiceRoom::participantChanged(VoiceParticipant& participant) {
    lk::SignalResponse update;
    *update.mutable_update()->add_participants() = participant.info();
    broadcast(update);
}

void VoiceRoom::trackPublished(VoiceParticipant& publisher, const VoiceParticipant::Track& track) {
    for (VoiceParticipant* other : participants_) {
        if (other != &publisher) other->subscribe(publisher.sid(), track);
    }
}

void VoiceRoom::trackUnpublished(VoiceParticipant& publisher, const QString& trackSid) {
    for (VoiceParticipant* other : participants_) {
        if (other != &publisher) other->unsubscribe(trackSid);
    }
}

void VoiceRoom::broadcast(const lk::SignalResponse& response, const VoiceParticipant* except) {
    for (VoiceParticipant* p : participants_) {
        if (p != except) p->send(response);
    }
}

void VoiceRoom::reportSpeakers() {
    std::map<QString, SpeakerTracker::Window> windows;
    for (VoiceParticipant* p : participants_) {
        for (const auto& track : p->tracks()) {
            // Only microphone tracks that carry media count toward speaking.
            if (!track.fanout || track.source != lk::MICROPHONE) continue;
            const RtpFanout::Levels levels = track.fanout->takeLevels();
            // takeLevels runs before the muted check, so a muted track's levels are taken and then
            // discarded.
            if (track.muted || levels.packets == 0) continue;
            // Windows are keyed by participant sid, so several microphone tracks of one
            // participant add up their packets and loud counts while loudest keeps the minimum;
            // for example, tracks with loudest 30 and 25 give 25.
            SpeakerTracker::Window& w = windows[p->sid()];
            w.packets += levels.packets;
            w.loud += levels.loud;
            w.loudest = std::min(w.loudest, levels.loudest);
        }
    }
    const auto changes = speakers_.update(windows);
    // A report that brings no change sends nothing.
    if (changes.empty()) return;
    lk::SignalResponse response;
    for (const auto& change : changes) {
        auto* speaker = response.mutable_speakers_changed()->add_speakers();
        speaker->set_sid(change.participantSid.toStdString());
        speaker->set_level(change.level);
        speaker->set_active(change.active);
    }
    broadcast(response);
}

}  // namespace kaleidra::devserver
