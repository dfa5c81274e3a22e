/*
 * Lays the text out with QTextLayout at a given width and keeps at most maxLines_ lines, the last
 * allowed line getting the whole remainder elided. heightForWidth, sizeHint and paintEvent all go
 * through layoutLines, so measured and drawn line counts agree.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QTextLayout>

namespace kaleidra {

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(qMax(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);  // layouts only ask widgets whose policy says so
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList ElidedLabel::layoutLines(int width) const {
    QStringList lines;
    if (text_.isEmpty() || width <= 0) return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(text_, font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines_ of 1 this holds on the very first line, so the whole text is elided onto
        // one line. Text that runs out before the limit never reaches this branch.
        if (lines.size() == maxLines_ - 1) {
            // The last allowed line takes everything left, cut to fit.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Each line is trimmed so that spaces at a wrap point do not shift the text.
        lines.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::heightForWidth(int width) const {
    // Empty text still reserves one line, so the height never collapses to zero.
    const int count = qMax(1, int(layoutLines(width).size()));
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The preferred width is the single-line text width capped at 400 px, and the height is that
    // of the text wrapped at 400 px.
    return {qMin(metrics.horizontalAdvance(text_), 400), heightForWidth(400)};
}

QSize ElidedLabel::minimumSizeHint() const { return {20, QFontMetrics(font()).lineSpacing()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int spacing = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString& line : layoutLines(width())) {
        painter.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

}  // namespace kaleidra
