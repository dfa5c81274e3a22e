#pragma once

#include "core/chat/EntornoForm.h"
#include "core/chat/EntornoMessage.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kaleidra {

// The Entornos tab's body: the entornos addressed to the user's team, one card
// each ("[label] text (postal: NNN)"), or "No hay entornos recibidos"; a round
// phone button opens the form ("Alertar a", the text with "postal NNN"), whose
// rules are EntornoForm's.
class EntornoPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("No hay entornos recibidos");

    explicit EntornoPage(QWidget* parent = nullptr);

    void setEntornos(const QString& myTeam, const QList<EntornoMessage>& entornos);
    int cardCount() const { return cardCount_; }
    static QString cardText(const EntornoMessage& entorno);

    const EntornoForm& form() const { return form_; }
    void openForm();
    // `enviar`: with errors the form stays and shows them.
    void enviar();
    void cancelForm();
    QPushButton* phoneButton() const { return phone_; }
    QComboBox* audienceBox() const { return audience_; }
    QLineEdit* textField() const { return text_; }
    QLabel* audienceError() const { return audienceError_; }
    QLabel* postalError() const { return postalError_; }

signals:
    void submitted(const EntornoMessage& entorno);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildForm();
    void showForm();
    QLabel* empty_;
    QWidget* scroll_;
    QWidget* cards_;
    QVBoxLayout* cardLayout_;
    int cardCount_ = 0;
    QStackedWidget* pages_;
    QPushButton* phone_;
    QComboBox* audience_;
    QLineEdit* text_;
    QLabel* audienceError_;
    QLabel* postalError_;
    EntornoForm form_;
};

}  // namespace kaleidra
