/*
 * Three small overlays, each drawn as a translucent rounded box by one shared painter helper: a
 * join-request prompt whose two buttons report the choice through answered, a centred outcome
 * note, and a toast pinned to the panel's bottom edge. Each one starts hidden, and the caller sets
 * its text and shows it. The toast watches its parent panel's resize events so it keeps its place
 * while visible, and its text reads as empty whenever it is hidden.
 */
#include "ui/chat/ScenePopups.h"

#include "ui/chat/PanelVeil.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Fills the whole widget rectangle with an 8-pixel corner radius and no outline, so the colour's
// alpha alone sets each popup's translucency.
void roundedBox(QWidget* w, const QColor& fill) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(w->rect()), 8, 8);
}
}  // namespace

JoinRequestPopup::JoinRequestPopup(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("joinRequestPopup"));
    setAccessibleName(QStringLiteral("Petición para unirse"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    text_ = plainLabel(QString(), this, QStringLiteral("color:white;font-weight:bold;"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
    auto* row = new QHBoxLayout();
    accept_ = colorButton(QStringLiteral("Aceptar"), QColor(0x4C, 0xAF, 0x50), this);
    reject_ = colorButton(QStringLiteral("Rechazar"), QColor(0xFF, 0x52, 0x52), this);
    row->addWidget(accept_);
    row->addWidget(reject_);
    column->addLayout(row);
    // Both buttons feed the one answered signal: true for accept, false for reject.
    connect(accept_, &QPushButton::clicked, this, [this] { emit answered(true); });
    connect(reject_, &QPushButton::clicked, this, [this] { emit answered(false); });
    hide();
}

void JoinRequestPopup::setRequester(const QString& name) {
    text_->setText(name + QStringLiteral(" quiere unirse a tu escena"));
}

QString JoinRequestPopup::text() const { return text_->text(); }

void JoinRequestPopup::paintEvent(QPaintEvent*) { roundedBox(this, QColor(0x1E, 0x1E, 0x1E, 240)); }

OutcomePopup::OutcomePopup(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("outcomePopup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    text_ = plainLabel(QString(), this);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
    hide();
}

void OutcomePopup::setText(const QString& text) {
    text_->setText(text);
    // The accessible name follows the text, so a screen reader announces the outcome itself.
    setAccessibleName(text);
}

QString OutcomePopup::text() const { return text_->text(); }

void OutcomePopup::paintEvent(QPaintEvent*) { roundedBox(this, QColor(0, 0, 0, 224)); }

ToastView::ToastView(QWidget* panel) : QWidget(panel) {
    setObjectName(QStringLiteral("chatToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    text_ = plainLabel(QString(), this);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    column->addWidget(text_);
    // Filtering the panel's events lets place run again whenever the panel is resized.
    panel->installEventFilter(this);
    hide();
}

void ToastView::showToast(const QString& text, QColor color) {
    text_->setText(text);
    setAccessibleName(text);
    color_ = color;
    place();
    show();
    raise();
    update();
}

QString ToastView::text() const { return isVisible() ? text_->text() : QString(); }

// Spans the panel minus 20 pixels on each side and sits 20 pixels above its bottom edge. For a
// 400x600 panel and a 50-pixel-high text, the geometry is (20, 530, 360, 50). The wrapped height
// comes from heightForWidth when the layout reports one, and from sizeHint otherwise.
void ToastView::place() {
    QWidget* panel = parentWidget();
    const int width = std::max(0, panel->width() - 40);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(20, panel->height() - 20 - height, width, height);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintEvent(QPaintEvent*) {
    QColor fill = color_;
    fill.setAlphaF(0.9);
    roundedBox(this, fill);
}

}  // namespace kaleidra
