#pragma once

#include "core/chat/ChatEnums.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kaleidra {

// The unread marks of the chat page's tabs: the count of scene lines that came
// while the panel was collapsed, one entorno mark per team, and per radio channel
// a mark with the teams that spoke on it. Plain state, no signals: the chat state
// that owns it tells the page when to redraw.
class ChatMarks {
public:
    // `themeTeams`: the team codes of the active theme, whose entorno marks exist from the start.
    ChatMarks(const QString& myTeam, const QStringList& themeTeams);

    int unreadSceneLines() const { return unreadScene_; }
    void countSceneLine() { ++unreadScene_; }

    const QMap<QString, bool>& entornoUnread() const { return entornoUnread_; }
    void markEntornos(const QStringList& teams);
    // Every entorno mark that exists (a line written on the Entornos tab).
    void markAllEntornos();

    bool radioUnread(RadioChannel channel) const { return radioUnread_.value(channel, false); }
    // Upper-cased teams with unread lines on `channel`, in order of arrival.
    QStringList radioUnreadTeams(RadioChannel channel) const { return radioUnreadTeams_.value(channel); }
    // A radio line from someone else on the user's own channel marks it with the sender's team.
    void applyRadioLine(bool fromMe, const QString& senderTeam, const QString& channelText);

    // Escenas while collapsed with unread lines; Entornos with any mark; Radio with dots.
    bool tabMarked(ChatTab tab, bool collapsed) const;
    // The Radio tab's dots: the unread teams of the user's own channel while it is marked.
    QStringList radioTabDots() const;
    void clear(ChatTab tab);

private:
    RadioChannel myChannel_;
    int unreadScene_ = 0;
    QMap<QString, bool> entornoUnread_;
    QMap<RadioChannel, bool> radioUnread_;
    QMap<RadioChannel, QStringList> radioUnreadTeams_;
};

}  // namespace kaleidra
