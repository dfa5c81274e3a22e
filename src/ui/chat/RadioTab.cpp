/*
 * Builds the Radio tab as one column holding two parts, of which setTeam shows exactly one: a red
 * notice for civilians, or a box with one checkable button per radio channel, a message list and a
 * send row. The tab only turns user actions into signals: channel clicks emit channelSelected, and
 * Enter or the send icon emit sendRequested. Clicking a channel button toggles only that button;
 * unchecking the others is left to whoever then calls setSelectedChannel.
 */
#include "ui/chat/RadioTab.h"

#include "core/chat/TeamVocabulary.h"
#include "ui/chat/MessageList.h"
#include "ui/style/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

RadioTab::RadioTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    civilNotice_ = new QLabel(QStringLiteral("RADIO NO DISPONIBLE PARA CIVILES"), this);
    // civilNotice_ is stored as a plain QWidget, so the label just created is cast back to reach
    // its font and alignment setters.
    auto* notice = static_cast<QLabel*>(civilNotice_);
    QFont font = Fonts::ui(10, QFont::Bold);
    // A pixel size set after the point size from Fonts::ui wins, so the notice is 13 pixels tall
    // whatever the screen density.
    font.setPixelSize(13);
    notice->setFont(font);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("color:white;background:rgba(255,82,82,200);border-radius:8px;padding:14px;"));
    column->addWidget(civilNotice_, 0, Qt::AlignCenter);

    radioBox_ = new QWidget(this);
    auto* radioColumn = new QVBoxLayout(radioBox_);
    radioColumn->setContentsMargins(0, 4, 0, 0);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(8, 0, 8, 0);
    for (RadioChannel channel : kAllRadioChannels) {
        auto* button = new QPushButton(labelOf(channel), radioBox_);
        button->setAccessibleName(labelOf(channel));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // Tab can reach the channel buttons, but a mouse click does not move keyboard focus onto
        // them.
        button->setFocusPolicy(Qt::TabFocus);
        button->setStyleSheet(QStringLiteral(
            "QPushButton{color:rgba(255,255,255,170);background:rgba(255,255,255,15);border:none;"
            "border-radius:6px;padding:4px 10px;}"
            "QPushButton:checked{color:white;font-weight:bold;background:rgba(68,138,255,150);}"));
        // The channel is captured by value, so each button reports its own channel rather than the
        // last one in the loop.
        connect(button, &QPushButton::clicked, this, [this, channel] { emit channelSelected(channel); });
        channels_.insert(channel, button);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    radioColumn->addLayout(buttons);
    list_ = new MessageList(radioBox_);
    radioColumn->addWidget(list_, 1);
    auto* sendRow = new QHBoxLayout();
    sendRow->setContentsMargins(8, 4, 8, 8);
    field_ = new QLineEdit(radioBox_);
    field_->setPlaceholderText(QStringLiteral("Mensaje por radio..."));
    field_->setAccessibleName(QStringLiteral("Mensaje por radio..."));
    field_->setStyleSheet(QStringLiteral("QLineEdit{color:white;background:rgba(255,255,255,20);border:none;"
                                         "border-radius:8px;padding:8px;}"));
    send_ = new QPushButton(QStringLiteral("➤"), radioBox_);
    send_->setAccessibleName(QStringLiteral("Enviar por radio"));
    send_->setToolTip(QStringLiteral("Enviar por radio"));
    send_->setCursor(Qt::PointingHandCursor);
    send_->setFixedSize(34, 34);
    send_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:rgba(68,138,255,180);border:none;"
                                        "border-radius:17px;font-size:15px;}"));
    sendRow->addWidget(field_, 1);
    sendRow->addWidget(send_);
    radioColumn->addLayout(sendRow);
    // Both routes send the field's text unchanged, and nothing here clears the field; that is left
    // to the receiver.
    connect(field_, &QLineEdit::returnPressed, this, [this] { emit sendRequested(field_->text()); });
    connect(send_, &QPushButton::clicked, this, [this] { emit sendRequested(field_->text()); });
    column->addWidget(radioBox_, 1);
    // Sets the initial visibility of the notice and the radio box before any real team is known,
    // so only one of them is shown from the start.
    setTeam(QString());
    // The first channel checked on start is policia.
    setSelectedChannel(RadioChannel::policia);
}

void RadioTab::setTeam(const QString& team) {
    const bool civil = TeamVocabulary::isCivil(team);
    civilNotice_->setVisible(civil);
    radioBox_->setVisible(!civil);
}

bool RadioTab::showsCivilNotice() const {
    // isHidden reflects this widget's own setting, so the answer holds even while the tab or its
    // window is not on screen.
    return !civilNotice_->isHidden();
}

void RadioTab::setSelectedChannel(RadioChannel channel) {
    // Every button is visited and only the one matching the channel ends up checked, so at most
    // one is checked afterwards.
    for (auto it = channels_.begin(); it != channels_.end(); ++it) it.value()->setChecked(it.key() == channel);
}

}  // namespace kaleidra
