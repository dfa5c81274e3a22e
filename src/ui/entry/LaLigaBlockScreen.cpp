/*
 * Builds a full-page explanation shown when the backend cannot be reached: a warning header, an
 * info box with a button to the block checker, a box of VPN services as clickable rows, a retry
 * button and an optional error line. Every external link goes through the injected UrlOpener via
 * openExternal(), with addresses read from the EntryAddresses copy the screen keeps as a member.
 * Retry only calls the supplied callback; the screen itself does nothing further.
 */
#include "LaLigaBlockScreen.h"

#include "EntryLayout.h"
#include "ui/style/Buttons.h"
#include "ui/style/Icons.h"
#include "ui/style/InfoBox.h"
#include "ui/style/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGreen(0x4C, 0xAF, 0x50);

// A whole row that acts as one button.
class ClickableRow : public QPushButton {
public:
    // WA_Hover makes the button repaint when the mouse enters and leaves, which the underMouse()
    // tint in paintEvent relies on.
    ClickableRow(const QColor& color, QWidget* parent) : QPushButton(parent), color_(color) {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = color_;
        // Fill alpha goes from 0.15 to 0.25 under the mouse, and border alpha from 0.3 to 0.8 with
        // keyboard focus; the hue stays the row's colour.
        fill.setAlphaF(underMouse() ? 0.25 : 0.15);
        QColor border = color_;
        border.setAlphaF(hasFocus() ? 0.8 : 0.3);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QColor color_;
};
}  // namespace

// Names, descriptions and colours are fixed here; only each URL comes from addresses.vpnUrls,
// matched by position.
QList<LaLigaBlockScreen::Vpn> LaLigaBlockScreen::vpns(const EntryAddresses& addresses) {
    QList<Vpn> list = {
        {QStringLiteral("ProtonVPN"), QStringLiteral("Gratis disponible • Suizo • Open Source"), QColor(0x6D4AFF), {}},
        {QStringLiteral("Cloudflare WARP"), QStringLiteral("Gratis • Muy rápido • Fácil de usar"), QColor(0xF48120), {}},
        {QStringLiteral("Hotspot Shield"), QStringLiteral("Gratis • Muy rápido • Fácil de usar"), QColor(Qt::black), {}},
        {QStringLiteral("Mullvad VPN"), QStringLiteral("5€/mes • Sin registros • Muy privado"), QColor(0x294D73), {}},
        {QStringLiteral("NordVPN"), QStringLiteral("De pago • Popular • Muchos servidores"), QColor(0x4687FF), {}},
    };
    // Pairs by index and stops at the shorter list: with three URLs the fourth and fifth entries
    // keep an empty QUrl, and URLs past the fifth are ignored.
    for (int i = 0; i < list.size() && i < addresses.vpnUrls.size(); ++i) list[i].url = QUrl(addresses.vpnUrls[i]);
    return list;
}

LaLigaBlockScreen::LaLigaBlockScreen(std::function<void()> retry, std::optional<QString> detail,
                                     EntryAddresses addresses, UrlOpener opener, QWidget* parent)
    : QWidget(parent), retry_(std::move(retry)), addresses_(std::move(addresses)), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("laLigaBlockScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new CentredColumnPage(Qt::black, 550, this);
    layout->addWidget(page);
    QWidget* host = page->columnWidget();
    QVBoxLayout* column = page->column();

    auto* circle = new RoundedPanel(host);
    circle->setFixedSize(96, 96);
    circle->setRadius(48);
    // Alpha 51 of 255, about 20%, gives a pale orange disc behind the orange icon.
    circle->setFill(QColor(kOrange.red(), kOrange.green(), kOrange.blue(), 51));
    auto* circleLayout = new QVBoxLayout(circle);
    auto* icon = new QLabel(circle);
    icon->setPixmap(Icons::pixmap(Icon::WifiOff, 52, kOrange, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    circleLayout->addWidget(icon);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addWidget(makeLabel(QStringLiteral("CONEXIÓN BLOQUEADA"), 22, QFont::Black, kOrange, host, Qt::AlignCenter));
    column->addWidget(makeLabel(QStringLiteral("No se puede conectar al servidor de Overlay. Si estás en España, es "
                                               "posible que tu conexión esté siendo bloqueada por LaLiga."),
                                11.5, QFont::Normal, QColor(255, 255, 255, 200), host, Qt::AlignCenter));

    auto* what = new InfoBox(kBlue, Icon::Info, QStringLiteral("¿Qué es el bloqueo de LaLiga?"), host);
    what->addText(QStringLiteral("LaLiga bloquea agresivamente dominios a nivel DNS en España para combatir la "
                                 "piratería de fútbol. Desafortunadamente, esto a veces afecta a servicios legítimos "
                                 "que comparten infraestructura o hosting.\n\nEsto NO es un problema de Overlay ni de "
                                 "tu conexión a internet."));
    auto* check = Button::filled(QStringLiteral("Verificar bloqueo en HayAhora"), Icon::Search, what);
    check->setColors(kBlue, Qt::white);
    // The checker address is built from the stored addresses at click time.
    connect(check, &QPushButton::clicked, this, [this] { openExternal(opener_, addresses_.blockChecker()); });
    what->addWidget(check);
    column->addWidget(what);

    auto* fix = new InfoBox(kGreen, Icon::Key, QStringLiteral("Solución: Usar una VPN"), host);
    fix->addText(QStringLiteral("Una VPN evita el bloqueo de DNS de LaLiga. Estas son algunas opciones recomendadas:"));
    // Each row is parented to the green box and appended after its explanatory text, in the order
    // vpns() returns.
    for (const Vpn& vpn : vpns(addresses_)) fix->addWidget(vpnRow(vpn, fix));
    column->addWidget(fix);

    auto* again = Button::filled(QStringLiteral("Reintentar conexión"), Icon::Refresh, host);
    again->setColors(kOrange, Qt::black);
    connect(again, &QPushButton::clicked, this, [this] {
        // An empty callback is skipped rather than called.
        if (retry_) retry_();
    });
    column->addWidget(again);

    // The error line appears only when detail holds a value, shown after an "Error: " prefix in
    // small dim text.
    if (detail) {
        auto* error = makeLabel(QStringLiteral("Error: ") + *detail, 8.5, QFont::Normal, QColor(255, 255, 255, 120),
                                host, Qt::AlignCenter);
        error->setObjectName(QStringLiteral("blockDetail"));
        column->addWidget(error);
    }
}

QWidget* LaLigaBlockScreen::vpnRow(const Vpn& vpn, QWidget* parent) {
    auto* row = new ClickableRow(vpn.color, parent);
    row->setAccessibleName(vpn.name);
    row->setMinimumHeight(56);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    // A black entry keeps its black tint; its icon is drawn white to stay visible.
    const QColor iconColor = vpn.color.lightness() < 40 ? QColor(Qt::white) : vpn.color.lighter(140);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::pixmap(Icon::VpnLock, 24, iconColor, devicePixelRatioF()));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(makeLabel(vpn.name, 10.5, QFont::Bold, Qt::white, row));
    texts->addWidget(makeLabel(vpn.description, 8.5, QFont::Normal, QColor(255, 255, 255, 170), row));
    layout->addLayout(texts, 1);
    auto* open = new QLabel(row);
    open->setPixmap(Icons::pixmap(Icon::OpenInNew, 18, QColor(255, 255, 255, 170), devicePixelRatioF()));
    layout->addWidget(open);
    // The labels ignore the mouse so a press anywhere on the row reaches the button and emits
    // clicked.
    for (auto* child : row->findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Copied because vpn refers into the temporary list from vpns(), which is gone once the
    // constructor's loop ends; the lambda keeps its own URL.
    const QUrl url = vpn.url;
    connect(row, &QPushButton::clicked, this, [this, url] { openExternal(opener_, url); });
    return row;
}

}  // namespace kaleidra
