#include "core/chat/ChatMarks.h"

#include "core/chat/TeamVocabulary.h"

namespace kaleidra {

ChatMarks::ChatMarks(const QString& myTeam, const QStringList& themeTeams)
    : myChannel_(TeamVocabulary::channelForTeam(myTeam)) {
    for (const QString& key : themeTeams) entornoUnread_.insert(TeamVocabulary::normalized(key), false);
    for (RadioChannel channel : kAllRadioChannels) {
        radioUnread_.insert(channel, false);
        radioUnreadTeams_.insert(channel, {});
    }
}

void ChatMarks::markEntornos(const QStringList& teams) {
    for (const QString& team : teams) entornoUnread_[team] = true;
}

void ChatMarks::markAllEntornos() {
    for (auto it = entornoUnread_.begin(); it != entornoUnread_.end(); ++it) it.value() = true;
}

void ChatMarks::applyRadioLine(bool fromMe, const QString& senderTeam, const QString& channelText) {
    const RadioChannel channel = radioChannelFromText(channelText);
    if (fromMe || channel != myChannel_) return;
    radioUnread_[channel] = true;
    QStringList& teams = radioUnreadTeams_[channel];
    const QString code = TeamVocabulary::normalized(senderTeam);
    if (!teams.contains(code)) teams.append(code);
}

bool ChatMarks::tabMarked(ChatTab tab, bool collapsed) const {
    switch (tab) {
    case ChatTab::escenas: return unreadScene_ >= 1 && collapsed;
    case ChatTab::entornos:
        for (bool marked : entornoUnread_) {
            if (marked) return true;
        }
        return false;
    case ChatTab::radio: return !radioTabDots().isEmpty();
    }
    return false;
}

QStringList ChatMarks::radioTabDots() const {
    if (!radioUnread(myChannel_)) return {};
    return radioUnreadTeams(myChannel_);
}

void ChatMarks::clear(ChatTab tab) {
    switch (tab) {
    case ChatTab::escenas: unreadScene_ = 0; break;
    case ChatTab::entornos:
        for (auto it = entornoUnread_.begin(); it != entornoUnread_.end(); ++it) it.value() = false;
        break;
    case ChatTab::radio:
        radioUnread_[myChannel_] = false;
        radioUnreadTeams_[myChannel_].clear();
        break;
    }
}

}  // namespace kaleidra
