/*
 * Declares the user report popup and the bug and feedback popup, both PanelVeil overlays. Their
 * accessors expose the widgets built in the constructors, for code that needs to drive or inspect
 * them.
 */
#pragma once

#include "ui/chat/PanelVeil.h"

class QLineEdit;
class QPlainTextEdit;

namespace kaleidra {

class ChatReports;

// "Reportar a <name>": the reason and "Cancelar" / "Reportar", over the dimmed panel.
class ReportPopup final : public PanelVeil {
    Q_OBJECT
public:
    ReportPopup(QWidget* panel, ChatReports& reports);
    QPlainTextEdit* reasonField() const { return reason_; }
    QPushButton* reportButton() const { return report_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString title() const;

private:
    QLabel* title_;
    QPlainTextEdit* reason_;
    QPushButton* cancel_;
    QPushButton* report_;
};

// "Reportar Bug / Feedback": title, description and an optional image address.
class AppReportPopup final : public PanelVeil {
    Q_OBJECT
public:
    AppReportPopup(QWidget* panel, ChatReports& reports);
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QLineEdit* imageField() const { return image_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    // The single slot behind all three fields' change signals.
    void pushFields();

    // Kept as a member because pushFields and the button lambdas use it after the constructor
    // returns; ReportPopup keeps none, as its lambdas capture the constructor's reference.
    ChatReports& reports_;
    QLineEdit* title_;
    QPlainTextEdit* description_;
    QLineEdit* image_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace kaleidra
