#include "ui/chat/EntornoPage.h"

#include "ui/style/Fonts.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kaleidra {

EntornoPage::EntornoPage(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    empty_ = new QLabel(kEmptyText, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color:rgba(255,255,255,150);background:transparent;"));
    column->addWidget(empty_, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    cards_ = new QWidget(scroll);
    cardLayout_ = new QVBoxLayout(cards_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(6);
    cardLayout_->addStretch();
    scroll->setWidget(cards_);
    cards_->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(scroll, 1);
    scroll_ = scroll;
    scroll->hide();
    setEntornos(QString(), {});
}

QString EntornoPage::cardText(const EntornoMessage& entorno) {
    return QStringLiteral("[") + entorno.targetLabel + QStringLiteral("] ") + entorno.body +
           QStringLiteral(" (postal: ") + entorno.postalCode + QStringLiteral(")");
}

void EntornoPage::setEntornos(const QString& myTeam, const QList<EntornoMessage>& entornos) {
    QList<EntornoMessage> shown;
    for (const EntornoMessage& e : entornos) {
        if (EntornoMessage::isAddressedTo(e.targetTeams, myTeam)) shown.append(e);
    }
    // Entornos only ever arrive at the end: add the new cards.
    for (int i = cardCount_; i < shown.size(); ++i) {
        auto* card = new QLabel(cardText(shown.at(i)), cards_);
        card->setTextFormat(Qt::PlainText);
        card->setWordWrap(true);
        QFont font = Fonts::ui(10);
        font.setPixelSize(13);
        card->setFont(font);
        card->setStyleSheet(QStringLiteral("color:white;background:rgba(255,255,255,18);border-radius:8px;"
                                           "padding:8px;"));
        cardLayout_->insertWidget(cardLayout_->count() - 1, card);
    }
    cardCount_ = static_cast<int>(shown.size());
    empty_->setVisible(cardCount_ == 0);
    scroll_->setVisible(cardCount_ > 0);
}

}  // namespace kaleidra
