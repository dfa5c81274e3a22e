#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kaleidra {

// The small form that asks for the %placeholders% of an action: a centred dark
// box 320 pixels wide titled "/me" or "/do", one labelled field per name (the
// first focused), and "Cancelar" and "Enviar". Enter in the last field sends.
class PlaceholderForm final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

    explicit PlaceholderForm(QWidget* parent = nullptr);

    // Replaces any previous fields with empty ones for `names`.
    void open(const QString& command, const QStringList& names);
    const QList<QLineEdit*>& fields() const { return fields_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void valueChanged(int index, const QString& value);
    void submitted();
    void cancelled();

private:
    QLabel* title_;
    QWidget* fieldBox_;
    QVBoxLayout* fieldLayout_;
    QList<QLineEdit*> fields_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace kaleidra
