/*
 * Lists the members of the current scene with avatar, voice dot, name, team, a kick button for the
 * owner and a per-member volume slider. refresh() builds a key of everything that affects a row's
 * controls, plus a separate string of who is speaking. Rows are rebuilt only when the key changes;
 * speaking changes only repaint the dots and update the accessible texts. Voice state comes from
 * VoiceService, which may be null; then everyone counts as out of voice and no sliders appear.
 * When avatar images arrive, the panel refreshes with its last list so the new images are picked
 * up.
 */
#include "ui/chat/MembersPanel.h"

#include "core/chat/SceneFlow.h"
#include "core/voice/VoiceService.h"
#include "ui/chat/AvatarSource.h"
#include "ui/chat/ChatAccessibility.h"
#include "ui/style/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// The avatar with the voice dot at its lower right.
class MemberAvatar final : public QWidget {
public:
    MemberAvatar(QImage image, QColor team, QColor dot, QWidget* parent)
        : QWidget(parent), image_(std::move(image)), team_(team), dot_(dot) {
        setFixedSize(34, 34);
        // The avatar ignores the mouse, so presses fall through to the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("memberAvatar"));
    }

    void setDot(const QColor& dot) {
        // Repaints only on a real change, so refreshes where nobody's voice state moved draw
        // nothing.
        if (dot == dot_) return;
        dot_ = dot;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The avatar fills a 30 px square inset by 1 px. The 10 px dot overlaps its lower right
        // corner and reaches the widget's 32 px edge.
        paintAvatar(p, QRectF(1, 1, 30, 30), image_, team_);
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(dot_);
        p.drawEllipse(QRectF(22, 22, 10, 10));
    }

private:
    QImage image_;
    QColor team_;
    QColor dot_;
};

QColor dotColor(MembersPanel::Dot dot) {
    switch (dot) {
    case MembersPanel::Dot::away: return QColor(0xFF, 0x52, 0x52);
    case MembersPanel::Dot::speaking: return QColor(0x4C, 0xAF, 0x50);
    case MembersPanel::Dot::silent: break;
    }
    // Silent, and any value the switch does not name, gets the grey dot.
    return QColor(0x9E, 0x9E, 0x9E);
}

QString percent(double volume) {
    // Truncates toward zero: 0.555 shows as "55%".
    return QString::number(static_cast<int>(volume * 100)) + QLatin1Char('%');
}

// From the embedded icon font: an emoji would need a colour emoji font installed.
void showSpeaker(QLabel* label, double volume) {
    // Zero or below shows the muted icon at a dimmer alpha; any positive volume shows the normal
    // one.
    const bool silent = volume <= 0.0;
    label->setPixmap(Icons::pixmap(silent ? Icon::VolumeOff : Icon::VolumeUp, 16, QColor(255, 255, 255, silent ? 140 : 220),
                                   label->devicePixelRatioF()));
}
}  // namespace

MembersPanel::MembersPanel(QWidget* panel, SceneFlow& flow, VoiceService* voice, AvatarSource* avatars,
                           TeamColor teamColor)
    : PanelVeil(panel, kMaxSize, true), flow_(flow), voice_(voice), avatars_(avatars),
      teamColor_(std::move(teamColor)) {
    setObjectName(QStringLiteral("membersPanel"));
    QPushButton* close = nullptr;
    title_ = addTitleRow(QStringLiteral("Miembros (0)"), &close);
    setAccessibleName(QStringLiteral("Miembros"));
    connect(close, &QPushButton::clicked, this, [this] { flow_.closeMembers(); });
    auto* scroll = new QScrollArea(card());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    list_ = new QWidget(scroll);
    chat_accessibility::setRole(list_, QAccessible::List);
    list_->setAccessibleName(QStringLiteral("Miembros de la escena"));
    rowsLayout_ = new QVBoxLayout(list_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch();
    scroll->setWidget(list_);
    list_->setAutoFillBackground(false);  // setWidget turns it on
    cardLayout()->addWidget(scroll, 1);
    // The last list is passed again as a copy. Since avatar presence is part of the layout key, a
    // newly arrived image rebuilds the rows with it.
    if (avatars_) connect(avatars_, &AvatarSource::arrived, this, [this] { refresh(QList<MemberRow>(members_), isOwner_); });
}

bool MembersPanel::inVoice(const MemberRow& member) const {
    // The room lists the others; the player is in it while the connection is up.
    if (!voice_) return false;
    // Without a voice service nobody counts as in voice, so every dot shows as away.
    return member.isMe ? voice_->isConnected() : voice_->isUserInVoice(member.userId);
}

MembersPanel::Dot MembersPanel::dotFor(bool inVoice, bool speaking) {
    if (!inVoice) return Dot::away;
    return speaking ? Dot::speaking : Dot::silent;
}

void MembersPanel::refresh(const QList<MemberRow>& members, bool isOwner) {
    // Rows are rebuilt only when their controls change; who speaks only repaints the dots,
    // so a slider being dragged (often while that member speaks) stays under the pointer.
    QString layout = isOwner ? QStringLiteral("o") : QStringLiteral("-");
    QString speaking;
    for (const MemberRow& m : members) {
        layout += m.userId + QLatin1Char('|') + m.username + QLatin1Char('|') + m.team + QLatin1Char('|') +
                  (inVoice(m) ? QLatin1Char('v') : QLatin1Char('-')) +
                  (avatars_ && !avatars_->avatar(m.robloxId).isNull() ? QLatin1Char('a') : QLatin1Char('-'));
        speaking += voice_ && voice_->isUserSpeaking(m.userId) ? QLatin1Char('s') : QLatin1Char('-');
    }
    // Nothing changed in either the controls or who speaks, so there is no work to do.
    if (layout == shownKey_ && speaking == shownSpeaking_) return;
    // Only the speaking string changed: the rows stay, and the loop below repaints their dots and
    // texts.
    shownSpeaking_ = speaking;
    if (layout != shownKey_) {
        shownKey_ = layout;
        members_ = members;
        isOwner_ = isOwner;
        title_->setText(QStringLiteral("Miembros (%1)").arg(members.size()));
        for (QWidget* row : std::as_const(rows_)) {
            // Out of the tree at once (no stale controls for a reader); freed once idle,
            // since a row's own control may be what led here.
            row->hide();
            // Unparenting takes the row out of the list at once. deleteLater frees it after the
            // current event, which may be a click on one of its own buttons.
            row->setParent(nullptr);
            row->deleteLater();
        }
        rows_.clear();
        for (const MemberRow& member : members) {
            QWidget* row = buildRow(member, isOwner);
            // Inserting at index rows_.size() puts each row after the previous one and before the
            // trailing stretch.
            rowsLayout_->insertWidget(rows_.size(), row);
            rows_.append(row);
        }
    }
    // Walks members_ and rows_ together; they have equal length after a rebuild, and both bounds
    // are checked anyway.
    for (int i = 0; i < members_.size() && i < rows_.size(); ++i) {
        const MemberRow& member = members_.at(i);
        const bool inVoice = this->inVoice(member);
        const bool speaks = voice_ && voice_->isUserSpeaking(member.userId);
        QWidget* row = rows_.at(i);
        // The row's only child with this name is the MemberAvatar built in buildRow, which makes
        // the cast valid.
        if (auto* avatar = row->findChild<QWidget*>(QStringLiteral("memberAvatar"))) {
            static_cast<MemberAvatar*>(avatar)->setDot(dotColor(dotFor(inVoice, speaks)));
        }
        // What a screen reader reads for the row.
        QString text = member.username + (member.isMe ? QStringLiteral(" (Tú)") : QString());
        if (!member.team.isEmpty()) text += QStringLiteral(" [") + member.team + QStringLiteral("]");
        text += !inVoice ? QStringLiteral(", fuera de la voz") : speaks ? QStringLiteral(", hablando") : QStringLiteral(", en silencio");
        row->setAccessibleName(text);
        row->setToolTip(text);
    }
}

QWidget* MembersPanel::buildRow(const MemberRow& member, bool isOwner) {
    auto* row = new QWidget(list_);
    chat_accessibility::setRole(row, QAccessible::ListItem);
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    auto* top = new QHBoxLayout();
    const bool inVoice = this->inVoice(member);
    // The dot is set by refresh(), after the row is built.
    top->addWidget(new MemberAvatar(avatars_ ? avatars_->avatar(member.robloxId) : QImage(),
                                    teamColor_(member.team), QColor(), row));
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    QLabel* name = plainLabel(member.username + (member.isMe ? QStringLiteral(" (Tú)") : QString()), row,
                              member.isMe ? QStringLiteral("color:#FFC107;font-weight:bold;")
                                          : QStringLiteral("color:white;font-weight:bold;"));
    name->setObjectName(QStringLiteral("memberName"));
    names->addWidget(name);
    if (!member.team.isEmpty()) {
        names->addWidget(plainLabel(QStringLiteral("[") + member.team + QStringLiteral("]"), row,
                                    QStringLiteral("color:rgba(255,255,255,140);font-size:11px;")));
    }
    top->addLayout(names, 1);
    // Only the scene owner gets kick buttons, and never on their own row.
    if (!member.isMe && isOwner) {
        QPushButton* kick = colorButton(QStringLiteral("Expulsar"), QColor(0xFF, 0x52, 0x52), row);
        kick->setAccessibleName(QStringLiteral("Expulsar a ") + member.username);
        const QString id = member.userId;
        const QString username = member.username;
        // The id and name are copied into the lambda, so the click does not depend on `member`
        // outliving this call.
        connect(kick, &QPushButton::clicked, this, [this, id, username] { flow_.kickMember(id, username); });
        top->addWidget(kick);
    }
    column->addLayout(top);
    // A volume row appears only for other members who are in voice, so the player never gets a
    // slider for themselves.
    if (!member.isMe && inVoice && voice_) {
        auto* volumeRow = new QHBoxLayout();
        const double volume = voice_->getUserVolume(member.userId);
        QLabel* speaker = plainLabel(QString(), row);
        speaker->setObjectName(QStringLiteral("speakerIcon"));
        showSpeaker(speaker, volume);
        volumeRow->addWidget(speaker);
        auto* slider = new QSlider(Qt::Horizontal, row);
        slider->setRange(0, 100);
        // The slider works in whole percent; the service's 0–1 volume is scaled by 100 and
        // truncated, as in percent().
        slider->setValue(static_cast<int>(volume * 100));
        slider->setAccessibleName(QStringLiteral("Volumen de ") + member.username);
        volumeRow->addWidget(slider, 1);
        QLabel* value = plainLabel(percent(volume), row);
        // The object name carries the user id so volumeText() can find this label again.
        value->setObjectName(QStringLiteral("volume:") + member.userId);
        volumeRow->addWidget(value);
        const QString id = member.userId;
        // Dragging writes the volume to the service at once, then updates the percent label and
        // the speaker icon to match.
        connect(slider, &QSlider::valueChanged, this, [this, id, value, speaker](int v) {
            const double level = v / 100.0;
            voice_->setUserVolume(id, level);
            value->setText(percent(level));
            showSpeaker(speaker, level);
        });
        column->addLayout(volumeRow);
    }
    return row;
}

QStringList MembersPanel::rowTexts() const {
    QStringList out;
    // The texts are the accessible names, so they carry the voice-state words set in refresh().
    for (const QWidget* row : rows_) out.append(row->accessibleName());
    return out;
}

QString MembersPanel::volumeText(const QString& userId) const {
    auto* label = list_->findChild<QLabel*>(QStringLiteral("volume:") + userId);
    // An empty string comes back when the member has no volume row: the player themselves, anyone
    // out of voice, or an unknown id.
    return label ? label->text() : QString();
}

}  // namespace kaleidra
