/*
 * Builds a blocking notice that dims its whole parent and centres a card showing the kick reason
 * and a single button. An event filter on the parent keeps the overlay matched to the parent's
 * size and the card centred. Mouse presses and key presses on the overlay are swallowed. The
 * button only emits closeApplication(); whoever shows the dialog decides what that does.
 * WA_DeleteOnClose frees the widget if it is ever closed.
 */
#include "ui/chat/KickedDialog.h"

#include "ui/style/Fonts.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Fonts are sized in pixels, so the card looks the same at any point-size setting.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = Fonts::ui(10, weight);
    font.setPixelSize(pixels);
    return font;
}
}  // namespace

KickedDialog::KickedDialog(const QString& reason, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("EXPULSADO"));
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("kickedCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("#kickedCard{background:#1E1E1E;border-radius:12px;border:1px solid #FF5252;}"
                                        "QLabel{background:transparent;}"));
    card_->setFixedWidth(360);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("EXPULSADO"), card_);
    title->setFont(pixelFont(22, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color:#FF5252;"));
    title->setAlignment(Qt::AlignCenter);
    auto* line = new QLabel(QStringLiteral("Has sido desconectado del servidor."), card_);
    line->setFont(pixelFont(14));
    line->setStyleSheet(QStringLiteral("color:white;"));
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    auto* reasonBox = new QLabel(reason, card_);
    reasonBox->setObjectName(QStringLiteral("kickedReason"));
    // The reason is shown as plain text, so any markup in it appears literally.
    reasonBox->setTextFormat(Qt::PlainText);
    reasonBox->setFont(pixelFont(13));
    reasonBox->setWordWrap(true);
    reasonBox->setStyleSheet(QStringLiteral("color:white;background:black;border-radius:6px;padding:10px;"));
    close_ = new QPushButton(QStringLiteral("CERRAR APLICACIÓN"), card_);
    close_->setAccessibleName(QStringLiteral("CERRAR APLICACIÓN"));
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFont(pixelFont(14, QFont::Bold));
    close_->setMinimumHeight(40);
    close_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:#FF5252;border:none;border-radius:8px;}"
                                         "QPushButton:hover{background:#FF6E6E;}"));
    column->addWidget(title);
    column->addWidget(line);
    column->addWidget(reasonBox);
    column->addWidget(close_);
    connect(close_, &QPushButton::clicked, this, &KickedDialog::closeApplication);
    // The parent must not be null: it is dereferenced here and in the two lines after.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    card_->adjustSize();
    // Centres the card. For example, an 800×600 parent with a 360×200 card puts it at (220, 200).
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    show();
    raise();
    // Taking focus means key presses reach keyPressEvent and are swallowed, not the widgets
    // underneath.
    setFocus();
}

bool KickedDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resizes matter; the overlay refits and re-centres after each one.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    }
    // Returning false lets the parent still handle its own resize.
    return false;
}

void KickedDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A translucent black fill over the whole parent dims everything behind the card.
    p.fillRect(rect(), QColor(0, 0, 0, 160));
}

void KickedDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();  // a click beside the card does not close it
}

void KickedDialog::keyPressEvent(QKeyEvent* event) {
    event->accept();  // neither does Escape
}

}  // namespace kaleidra
