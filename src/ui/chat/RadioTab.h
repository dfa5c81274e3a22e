#pragma once

#include "core/chat/ChatEnums.h"

#include <QMap>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kaleidra {

class MessageList;

// The Radio tab's body: the three channel buttons above the selected channel's
// lines and a send row of its own; civilians see only a notice that radio is
// not for them.
class RadioTab final : public QWidget {
    Q_OBJECT
public:
    explicit RadioTab(QWidget* parent = nullptr);

    void setTeam(const QString& team);
    void setSelectedChannel(RadioChannel channel);
    MessageList* list() const { return list_; }
    QPushButton* channelButton(RadioChannel channel) const { return channels_.value(channel); }
    bool showsCivilNotice() const;
    // The radio's own send row.
    QLineEdit* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }

signals:
    void channelSelected(RadioChannel channel);
    // Enter or the send icon, with the field's text as typed.
    void sendRequested(const QString& text);

private:
    QWidget* civilNotice_;
    QWidget* radioBox_;
    QMap<RadioChannel, QPushButton*> channels_;
    MessageList* list_;
    QLineEdit* field_;
    QPushButton* send_;
};

}  // namespace kaleidra
