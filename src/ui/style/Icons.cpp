/*
 * Loads the embedded icon font once and draws single glyphs from it into pixmaps and icons. The
 * family is resolved in a function-local static, so loading happens on first use. An empty family
 * afterwards marks the failure that available() reports.
 */
#include "Icons.h"

#include <QFontDatabase>
#include <QPainter>

namespace kaleidra {

namespace {
QString loadedFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/kaleidra/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}
}  // namespace

bool Icons::available() { return !loadedFamily().isEmpty(); }

QFont Icons::font(int pixelSize) {
    QFont font(loadedFamily());
    font.setPixelSize(pixelSize);
    // NoFontMerging stops Qt from drawing another font's glyph for a code point this font lacks.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap Icons::pixmap(Icon icon, int pixelSize, const QColor& color, qreal devicePixelRatio) {
    // The buffer is scaled by the ratio while drawing stays in logical coordinates; 20 px at 2.0
    // is a 40×40 buffer painted as 20×20.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(icon));
    return pixmap;
}

QIcon Icons::icon(Icon icon, int pixelSize, const QColor& color) {
    QIcon result;
    // Both 1x and 2x pixmaps are added so QIcon can pick the sharp one on high-density screens.
    result.addPixmap(pixmap(icon, pixelSize, color, 1.0));
    result.addPixmap(pixmap(icon, pixelSize, color, 2.0));
    return result;
}

}  // namespace kaleidra
