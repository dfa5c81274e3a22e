#pragma once

#include "core/chat/ChatEnums.h"

#include <QMap>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kaleidra {

class MessageList;

// The Radio tab's body: the three channel buttons above the selected channel's
// lines; civilians see only a notice that radio is not for them.
class RadioTab final : public QWidget {
    Q_OBJECT
public:
    explicit RadioTab(QWidget* parent = nullptr);

    void setTeam(const QString& team);
    void setSelectedChannel(RadioChannel channel);
    MessageList* list() const { return list_; }
    QPushButton* channelButton(RadioChannel channel) const { return channels_.value(channel); }
    bool showsCivilNotice() const;

signals:
    void channelSelected(RadioChannel channel);

private:
    QWidget* civilNotice_;
    QWidget* radioBox_;
    QMap<RadioChannel, QPushButton*> channels_;
    MessageList* list_;
};

}  // namespace kaleidra
