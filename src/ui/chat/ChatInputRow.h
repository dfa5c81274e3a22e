#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kaleidra {

// The composer: two small chips "/me" and "/do" above a one-line field (at most
// 300 characters) with a send icon to its right. Enter and the icon ask to send
// the field's text; a chip asks for its command.
class ChatInputRow final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFieldKey = QStringLiteral("overlay_chat_textfield");

    explicit ChatInputRow(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* meChip() const { return meChip_; }
    QPushButton* doChip() const { return doChip_; }
    QPushButton* sendButton() const { return send_; }
    // Sets the text with the caret at the end.
    void setText(const QString& text);

signals:
    void sendRequested(const QString& text);
    void commandRequested(const QString& command);

private:
    QLineEdit* field_;
    QPushButton* meChip_;
    QPushButton* doChip_;
    QPushButton* send_;
};

}  // namespace kaleidra
