/*
 * A clickable server row built on QAbstractButton: a picture, an optional favourite star, the
 * name, an optional description, a connected-count chip and a chevron, over a rounded background
 * it paints itself. Every child ignores the mouse, so each click lands on the tile, whose clicked
 * signal the selector connects. Its height follows its width through heightForWidth, so the
 * description can wrap as the list narrows.
 */
#include "ServerTile.h"

#include "ui/style/Chip.h"
#include "ui/style/ElidedLabel.h"
#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"
#include "ui/style/NetworkImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Amber marks favourites: the star and the tile's border.
const QColor kAmber(0xFF, 0xC1, 0x07);
}

ServerTile::ServerTile(const Server& server, ImageLoader* images, QWidget* parent)
    : QAbstractButton(parent), server_(server) {
    setObjectName(QStringLiteral("serverTile"));
    setAccessibleName(server.name);
    setCursor(Qt::PointingHandCursor);
    // Hover events make the tile repaint as the mouse enters and leaves, for the lighter fill.
    setAttribute(Qt::WA_Hover);
    // Tab can reach each tile; a focused tile draws its border in the highlight colour.
    setFocusPolicy(Qt::StrongFocus);
    // May shrink to the list's width; the description then wraps onto its second line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    auto* picture = new NetworkImage(images, this);
    picture->setFixedSize(40, 40);
    picture->setCornerRadius(8);
    picture->setFallbackIcon(Icon::Server, QColor(255, 255, 255, 160));
    // With no image the URL is empty and the server icon shows instead.
    picture->setUrl(server.image ? QUrl(*server.image) : QUrl());
    row->addWidget(picture, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    if (server.favourite) {
        auto* star = new QLabel(this);
        star->setObjectName(QStringLiteral("favouriteStar"));
        star->setPixmap(Icons::pixmap(Icon::Star, 16, kAmber, devicePixelRatioF()));
        title->addWidget(star);
    }
    // The name is elided to one line; the description below may take up to two.
    auto* name = new ElidedLabel(server.name, 1, this);
    name->setFont(Fonts::ui(10.5, QFont::Bold));
    title->addWidget(name, 1);
    texts->addLayout(title);
    if (!server.description.isEmpty()) {
        auto* description = new ElidedLabel(server.description, 2, this);
        description->setObjectName(QStringLiteral("serverDescription"));
        description->setFont(Fonts::ui(9));
        description->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(description);
    }
    row->addLayout(texts, 1);

    // The chip shows the connected count as a plain number.
    auto* count = new Chip(Icon::Person, QString::number(server.connected), this);
    count->setObjectName(QStringLiteral("connectedChip"));
    row->addWidget(count, 0, Qt::AlignVCenter);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(Icons::pixmap(Icon::ChevronRight, 22, QColor(255, 255, 255, 150), devicePixelRatioF()));
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    // Runs after every child exists, so clicks anywhere on the row go to the tile; a child added
    // later would catch its own clicks.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The layout's size, but never under 200 by 60.
QSize ServerTile::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(200, 60)); }

// Narrow enough for any list: the name and description give way, never the count.
QSize ServerTile::minimumSizeHint() const { return {200, layout()->minimumSize().height()}; }

// Delegated to the layout so a narrower tile grows taller when the description wraps.
int ServerTile::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void ServerTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Base);
    // lighter(125) makes the fill 25 % brighter under the mouse or while pressed.
    if (underMouse() || isDown()) fill = fill.lighter(125);
    QColor border = server_.favourite ? kAmber : palette().color(QPalette::PlaceholderText);
    // Ordinary tiles get a faint border at alpha 60 and width 1; favourites a full amber one at
    // 1.5. Focus replaces the colour but keeps the width.
    if (!server_.favourite) border.setAlpha(60);
    if (hasFocus()) border = palette().color(QPalette::Highlight);
    painter.setPen(QPen(border, server_.favourite ? 1.5 : 1));
    painter.setBrush(fill);
    // Inset by one pixel so the pen is not clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

}  // namespace kaleidra
