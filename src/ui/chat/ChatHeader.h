#pragma once

#include "core/chat/ChatEnums.h"

#include <QColor>
#include <QMap>
#include <QPoint>
#include <QWidget>

class QPushButton;

namespace kaleidra {

class MenuButton;
class TabButton;
class VoiceConnectionIndicator;

// The chat panel's 42-pixel bar: microphone, user menu, padlock, the three tabs,
// the bug-report and settings icons. Dragging the bar itself (not its buttons)
// reports the pointer's movement, for moving the panel.
class ChatHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 42;

    explicit ChatHeader(QWidget* parent = nullptr);

    void setMuted(bool muted);
    // Push-to-talk: the mic shows the mode; it opens only while the key is held.
    void setPushToTalk(bool pushToTalk);
    bool pushToTalk() const { return pushToTalk_; }
    void setVoiceState(VoiceConnectionState state);
    void setTeamColor(const QColor& color);
    void setLocked(bool locked);
    TabButton* tab(ChatTab tab) const { return tabs_.value(tab); }

    QPushButton* micButton() const { return mic_; }
    MenuButton* personButton() const { return person_; }
    QPushButton* padlockButton() const { return padlock_; }
    QPushButton* bugButton() const { return bug_; }
    QPushButton* settingsButton() const { return gear_; }

signals:
    void micClicked();
    void userMenuRequested();
    void padlockClicked();
    void tabClicked(ChatTab tab);
    void bugReportClicked();
    void settingsClicked();
    void dragStarted();
    void dragMoved(const QPoint& delta);
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPushButton* mic_;
    VoiceConnectionIndicator* voiceDot_;
    MenuButton* person_;
    QPushButton* padlock_;
    QMap<ChatTab, TabButton*> tabs_;
    QPushButton* bug_;
    QPushButton* gear_;
    void styleMic();

    bool muted_ = true;
    bool pushToTalk_ = false;
    bool locked_ = false;
    QColor teamColor_;
    bool styled_ = false;
    bool dragging_ = false;
    QPoint lastDragPos_;
};

}  // namespace kaleidra
