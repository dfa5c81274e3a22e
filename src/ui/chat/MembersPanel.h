#pragma once

#include "core/chat/SceneDirectory.h"
#include "ui/chat/PanelVeil.h"

#include <QColor>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace kaleidra {

class AvatarSource;
class SceneFlow;
class VoiceService;

// "Miembros (N)": the members of the current scene with their voice dot (red out
// of the room, green speaking, grey silent), "(Tú)" for the user, "Expulsar" for
// the owner, and a volume slider for each other member in the room. Redrawn at
// every change of the voice service. Rows are plain widgets (a scene has a few
// members), so a screen reader reaches each row's controls.
class MembersPanel final : public PanelVeil {
    Q_OBJECT
public:
    static constexpr QSize kMaxSize{320, 400};
    using TeamColor = std::function<QColor(const QString& team)>;

    MembersPanel(QWidget* panel, SceneFlow& flow, VoiceService* voice, AvatarSource* avatars, TeamColor teamColor);

    void refresh(const QList<MemberRow>& members, bool isOwner);

    // The accessible text of each row, as a screen reader finds it.
    QStringList rowTexts() const;
    // The list of rows ("Miembros de la escena").
    QWidget* list() const { return list_; }
    // "%" text of a member's volume row, or "" without one.
    QString volumeText(const QString& userId) const;

    // The voice dot's colour for a member.
    enum class Dot { away, speaking, silent };
    static Dot dotFor(bool inVoice, bool speaking);

private:
    bool inVoice(const MemberRow& member) const;
    QWidget* buildRow(const MemberRow& member, bool isOwner);

    SceneFlow& flow_;
    VoiceService* voice_;
    AvatarSource* avatars_;
    TeamColor teamColor_;
    QLabel* title_;
    QWidget* list_;
    QVBoxLayout* rowsLayout_;
    QList<QWidget*> rows_;
    QList<MemberRow> members_;
    bool isOwner_ = false;
    QString shownKey_;
    QString shownSpeaking_;
};

}  // namespace kaleidra
