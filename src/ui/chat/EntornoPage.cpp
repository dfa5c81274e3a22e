/*
 * Implements the Entornos tab as a two-page stack: page 0 lists received entornos as cards and
 * page 1 holds the compose form. The form's state and validation live in EntornoForm form_.
 * openForm, cancelForm and enviar change form_ first, then call showForm() to copy that state into
 * the widgets. setEntornos keeps only the entornos addressed to the user's team and appends cards
 * for the new ones. A floating phone button, placed in resizeEvent, opens the form.
 */
#include "ui/chat/EntornoPage.h"

#include "ui/chat/ChatAccessibility.h"
#include "ui/chat/PanelVeil.h"
#include "ui/style/Fonts.h"
#include "ui/style/Icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kaleidra {

EntornoPage::EntornoPage(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Index 0 is the card list and index 1 is the form; showForm() picks between them from
    // form_.isOpen().
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    auto* listPage = new QWidget(pages_);
    pages_->addWidget(listPage);
    pages_->addWidget(buildForm());
    auto* column = new QVBoxLayout(listPage);
    column->setContentsMargins(6, 6, 6, 6);
    empty_ = new QLabel(kEmptyText, listPage);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color:rgba(255,255,255,150);background:transparent;"));
    column->addWidget(empty_, 1);

    auto* scroll = new QScrollArea(listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    cards_ = new QWidget(scroll);
    chat_accessibility::setRole(cards_, QAccessible::List);
    cards_->setAccessibleName(QStringLiteral("Entornos recibidos"));
    cardLayout_ = new QVBoxLayout(cards_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(6);
    cardLayout_->addStretch();
    scroll->setWidget(cards_);
    cards_->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(scroll, 1);
    // Hidden until there is at least one card; until then the empty label fills the page instead.
    scroll_ = scroll;
    scroll->hide();

    // Material "phone": no colour-emoji font can be counted on.
    phone_ = new QPushButton(QString(QChar(char16_t(0xe0cd))), listPage);
    phone_->setFont(Icons::font(22));
    phone_->setAccessibleName(QStringLiteral("Nuevo entorno"));
    phone_->setToolTip(QStringLiteral("Nuevo entorno"));
    phone_->setCursor(Qt::PointingHandCursor);
    phone_->setFixedSize(44, 44);
    phone_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:#448AFF;border:none;border-radius:22px;}"));
    connect(phone_, &QPushButton::clicked, this, &EntornoPage::openForm);
    // Starts with no team and no entornos: zero cards, so the empty label shows.
    setEntornos(QString(), {});
}

QWidget* EntornoPage::buildForm() {
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 8, 10, 8);
    column->addWidget(plainLabel(QStringLiteral("Alertar a"), page, QStringLiteral("color:rgba(255,255,255,200);")));
    audience_ = new QComboBox(page);
    audience_->setAccessibleName(QStringLiteral("Alertar a"));
    audience_->addItem(QStringLiteral("Selecciona..."));
    // Item 0 is the placeholder, so the audiences' labels start at index 1.
    for (const EntornoMessage::Audience& a : EntornoMessage::audiences()) audience_->addItem(a.label);
    connect(audience_, &QComboBox::activated, this, [this](int index) {
        // Picking the placeholder at index 0 does nothing. Any other pick is passed to the form by
        // its label text.
        if (index > 0) form_.chooseAudience(audience_->itemText(index));
    });
    column->addWidget(audience_);
    const QString error = QStringLiteral("color:#FF5252;font-size:11px;");
    audienceError_ = plainLabel(QStringLiteral("Selecciona quienes recibe el entorno"), page, error);
    column->addWidget(audienceError_);
    text_ = new QLineEdit(page);
    text_->setPlaceholderText(QStringLiteral("Escribe el entorno detallado (debe incluir 'postal NNN')"));
    text_->setAccessibleName(QStringLiteral("Texto del entorno"));
    // The field's limit matches the form's own maximum length, so the user cannot type past it.
    text_->setMaxLength(EntornoForm::kMaxLength);
    text_->setStyleSheet(QStringLiteral("QLineEdit{color:white;background:rgba(255,255,255,20);border:none;"
                                        "border-radius:6px;padding:8px;}"));
    // Every edit goes straight to form_, so enviar() validates what is on screen.
    connect(text_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.setText(text); });
    connect(text_, &QLineEdit::returnPressed, this, &EntornoPage::enviar);
    column->addWidget(text_);
    postalError_ = plainLabel(QStringLiteral("Debes incluir la postal (formato: postal NNN)"), page, error);
    column->addWidget(postalError_);
    auto* row = new QHBoxLayout();
    row->addStretch();
    QPushButton* cancel = colorButton(QStringLiteral("Cancelar"), QColor(0x61, 0x61, 0x61), page);
    QPushButton* send = colorButton(QStringLiteral("Enviar"), QColor(0x44, 0x8A, 0xFF), page);
    connect(cancel, &QPushButton::clicked, this, &EntornoPage::cancelForm);
    connect(send, &QPushButton::clicked, this, &EntornoPage::enviar);
    row->addWidget(cancel);
    row->addWidget(send);
    column->addLayout(row);
    column->addStretch();
    audienceError_->hide();
    postalError_->hide();
    return page;
}

void EntornoPage::showForm() {
    // Switches the stack and error labels to match the form's state after open, cancel or enviar.
    pages_->setCurrentIndex(form_.isOpen() ? 1 : 0);
    audienceError_->setVisible(form_.audienceError());
    postalError_->setVisible(form_.postalError());
    // If no audience is chosen, the placeholder is selected. An audience label not in the box
    // makes findText return -1, which max() also turns into the placeholder.
    const int index = form_.audience() ? audience_->findText(*form_.audience()) : 0;
    audience_->setCurrentIndex(std::max(0, index));
    // Setting only differing text avoids moving the cursor mid-typing and feeding the same text
    // back to form_ through textChanged.
    if (text_->text() != form_.text()) text_->setText(form_.text());
}

void EntornoPage::openForm() {
    form_.open();
    showForm();
    text_->setFocus();
}

void EntornoPage::cancelForm() {
    form_.cancel();
    showForm();
}

void EntornoPage::enviar() {
    const std::optional<EntornoMessage> message = form_.enviar();
    // The widgets are updated first to show the form's state after the submit attempt. The message
    // is emitted only if enviar() produced one.
    showForm();
    if (message) emit submitted(*message);
}

void EntornoPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the button 12 px from the bottom-right corner at any size, raised above the scroll
    // area it overlaps.
    phone_->move(width() - phone_->width() - 12, height() - phone_->height() - 12);
    phone_->raise();
}

// For example, label "A", body "x" and postal "123" give "[A] x (postal: 123)".
QString EntornoPage::cardText(const EntornoMessage& entorno) {
    return QStringLiteral("[") + entorno.targetLabel + QStringLiteral("] ") + entorno.body +
           QStringLiteral(" (postal: ") + entorno.postalCode + QStringLiteral(")");
}

// Called again with the full list each time. The team filter runs over all of it, and only the
// entries past the ones already shown become new cards.
void EntornoPage::setEntornos(const QString& myTeam, const QList<EntornoMessage>& entornos) {
    QList<EntornoMessage> shown;
    for (const EntornoMessage& e : entornos) {
        if (EntornoMessage::isAddressedTo(e.targetTeams, myTeam)) shown.append(e);
    }
    // Entornos only ever arrive at the end: add the new cards.
    for (int i = cardCount_; i < shown.size(); ++i) {
        auto* card = new QLabel(cards_);
        chat_accessibility::setRole(card, QAccessible::ListItem);
        card->setTextFormat(Qt::PlainText);
        card->setText(cardText(shown.at(i)));
        card->setAccessibleName(card->text());
        card->setWordWrap(true);
        QFont font = Fonts::ui(10);
        font.setPixelSize(13);
        card->setFont(font);
        card->setStyleSheet(QStringLiteral("color:white;background:rgba(255,255,255,18);border-radius:8px;"
                                           "padding:8px;"));
        // The card goes in just before the trailing stretch, keeping the cards in arrival order at
        // the top.
        cardLayout_->insertWidget(cardLayout_->count() - 1, card);
    }
    cardCount_ = static_cast<int>(shown.size());
    empty_->setVisible(cardCount_ == 0);
    scroll_->setVisible(cardCount_ > 0);
}

}  // namespace kaleidra
