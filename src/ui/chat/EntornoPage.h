#pragma once

#include "core/chat/EntornoMessage.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kaleidra {

// The Entornos tab's body: the entornos addressed to the user's team, one card
// each ("[label] text (postal: NNN)"), or "No hay entornos recibidos".
class EntornoPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("No hay entornos recibidos");

    explicit EntornoPage(QWidget* parent = nullptr);

    void setEntornos(const QString& myTeam, const QList<EntornoMessage>& entornos);
    int cardCount() const { return cardCount_; }
    static QString cardText(const EntornoMessage& entorno);

private:
    QLabel* empty_;
    QWidget* scroll_;
    QWidget* cards_;
    QVBoxLayout* cardLayout_;
    int cardCount_ = 0;
};

}  // namespace kaleidra
