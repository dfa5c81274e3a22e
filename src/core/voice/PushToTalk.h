#pragma once

#include "core/common/Scheduler.h"
#include "core/settings/SettingsService.h"

#include <QObject>

#include <functional>

namespace kaleidra {

// The microphone while a push-to-talk key is held: open on the press, closed a
// short tail after the release so the last syllable is not cut. Key repeats and
// a release without a press do nothing; a press during the tail keeps it open.
// In open-voice mode it ignores the key altogether.
class PushToTalk final : public QObject {
    Q_OBJECT
public:
    using Gate = std::function<void(bool open)>;
    static constexpr Scheduler::Duration kDefaultTail{250};

    PushToTalk(Scheduler& scheduler, Gate gate, QObject* parent = nullptr);

    VoiceMode mode() const { return mode_; }
    bool active() const { return mode_ == VoiceMode::PushToTalk; }
    // Leaving push-to-talk closes an open microphone at once.
    void setMode(VoiceMode mode);
    void setTail(Scheduler::Duration tail) { tail_ = tail; }
    Scheduler::Duration tail() const { return tail_; }

    void pressed();
    void released();
    // Forget the key (team switch, ban): closed now, no gate call.
    void reset();

    bool held() const { return held_; }
    bool isOpen() const { return open_; }

signals:
    void changed();

private:
    void close();

    Scheduler& scheduler_;
    Gate gate_;
    VoiceMode mode_ = VoiceMode::Open;
    Scheduler::Duration tail_ = kDefaultTail;
    Scheduler::TimerId tailTimer_ = Scheduler::kNoTimer;
    bool held_ = false;
    bool open_ = false;
};

}  // namespace kaleidra
