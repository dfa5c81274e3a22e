/*
 * Lays out and paints one chat line for a list view: a bold prefix built from team and name, then
 * the body wrapped in the width left beside it. layoutOf is the shared step: it builds the prefix,
 * middle-elides it when too wide, picks the body style from a leading /me or /do, and derives the
 * body font and width. heightFor, prefixRect and paint all call it with the row width, so measured
 * heights, name hit areas and drawn text agree. setColors emits sizeHintChanged with an invalid
 * index so views re-measure every row. Rows are read through MessageListModel::messageAt; indexes
 * of any other model size to nothing and paint nothing.
 */
#include "ui/chat/MessageDelegate.h"

#include "core/chat/ChatMessage.h"
#include "ui/chat/MessageListModel.h"
#include "ui/style/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace kaleidra {

namespace {
// Wrapped text of one paragraph; returns the height and, when painting, draws it.
int layoutText(QString text, const QFont& font, int width, QPainter* painter = nullptr, QPointF at = {}) {
    const QFontMetrics metrics(font);
    const bool breaks = text.contains(QLatin1Char('\n'));
    // Measuring-only fast path: a single line that already fits needs no QTextLayout and is one
    // line spacing tall. When a painter is given, the text always goes through the layout below,
    // so it is drawn the same way it is wrapped.
    if (!painter && !breaks && metrics.horizontalAdvance(text) <= width) return metrics.lineSpacing();
    // QTextLayout breaks lines at U+2028, so each newline starts a new line inside the one layout
    // instead of being drawn as a glyph.
    if (breaks) text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    // Words stay whole when they fit, but a word wider than the width is split anywhere rather
    // than running past the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Lines advance by the font's line spacing, not each line's own height, so the height is
        // lines × spacing: three wrapped lines at spacing 16 give y = 48.
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    if (painter) layout.draw(painter, at);
    // At least one line spacing is returned, so a body is never shorter than the prefix line.
    return std::max(static_cast<int>(y), metrics.lineSpacing());
}
}  // namespace

MessageDelegate::MessageDelegate(QObject* parent) : QAbstractItemDelegate(parent) {
    plainFont_ = Fonts::ui(10);
    // The pixel size replaces the point size from Fonts::ui(10), so text is kPixelSize pixels tall
    // whatever the point size.
    plainFont_.setPixelSize(kPixelSize);
    prefixFont_ = plainFont_;
    // The prefix font is a bold copy of the body font, so both share family and size.
    prefixFont_.setWeight(QFont::Bold);
}

MessageDelegate::Styled MessageDelegate::styleOf(const QString& body) {
    // The marker is matched case-insensitively, but the text after it comes from body.mid(4) with
    // its case kept: "/ME Waves" becomes "/me Waves".
    const QString lower = body.toLower();
    if (lower.startsWith(QLatin1String("/me "))) {
        return {QStringLiteral("/me ") + body.mid(4), true, QFont::Normal, kMeColor};
    }
    if (lower.startsWith(QLatin1String("/do "))) {
        return {QStringLiteral("/do ") + body.mid(4), true, QFont::DemiBold, kDoColor};
    }
    // Plain lines carry no colour, so paint falls back to the theme text colour.
    return {body, false, QFont::Normal, std::nullopt};
}

QString MessageDelegate::prefixOf(const QString& senderTeam, const QString& senderName) {
    // Team T and name N give "[T] N: ", with the trailing space separating it from the body.
    return QStringLiteral("[") + senderTeam + QStringLiteral("] ") + senderName + QStringLiteral(": ");
}

void MessageDelegate::setColors(QHash<QString, QColor> teamColors, QColor textColor) {
    teamColors_ = std::move(teamColors);
    textColor_ = std::move(textColor);
    // An invalid index tells views that any row may have changed size; MessageList drops its
    // measured heights and re-measures on this signal.
    emit sizeHintChanged({});
}

QColor MessageDelegate::prefixColor(const QString& senderTeam) const {
    // The team is lower-cased before lookup, so setColors must key the hash by lower-case codes;
    // unknown teams get the text colour.
    return teamColors_.value(senderTeam.toLower(), textColor_);
}

QFont MessageDelegate::bodyFont(const Styled& styled) const {
    QFont font = plainFont_;
    font.setItalic(styled.italic);
    font.setWeight(styled.weight);
    return font;
}

MessageDelegate::Layout MessageDelegate::layoutOf(const ChatMessage& line, int width) const {
    Layout out;
    // Padding is taken off both sides; the result is clamped to 1 so a tiny or zero-width row
    // still gives positive widths.
    const int inner = std::max(1, width - 2 * kHorizontalPadding);
    const QFontMetrics prefixMetrics(prefixFont_);
    // A very long name must leave room for the text: it is cut at about half the row.
    const int maxPrefix = std::max(40, inner / 2);
    out.prefix = prefixOf(line.senderTeam, line.senderName);
    out.prefixWidth = prefixMetrics.horizontalAdvance(out.prefix);
    // Example: width 416 gives inner 400 and a 200-pixel cap, so a 260-pixel prefix is
    // middle-elided to fit 200 and its width measured again. Below inner 80 the 40-pixel floor is
    // the cap.
    if (out.prefixWidth > maxPrefix) {
        out.prefix = prefixMetrics.elidedText(out.prefix, Qt::ElideMiddle, maxPrefix);
        out.prefixWidth = prefixMetrics.horizontalAdvance(out.prefix);
    }
    out.styled = styleOf(line.body);
    out.bodyFont = bodyFont(out.styled);
    // The body gets what the prefix leaves, never less than 1 pixel.
    out.bodyWidth = std::max(1, inner - out.prefixWidth);
    return out;
}

int MessageDelegate::heightFor(const ChatMessage& line, int width) const {
    const Layout layout = layoutOf(line, width);
    const int prefixHeight = QFontMetrics(prefixFont_).lineSpacing();
    const int bodyHeight = layoutText(layout.styled.text, layout.bodyFont, layout.bodyWidth);
    // Taller of the one-line prefix and the wrapped body, plus padding above and below: body 48,
    // prefix 16 and padding 2 give 52.
    return std::max(prefixHeight, bodyHeight) + 2 * kVerticalPadding;
}

QRect MessageDelegate::prefixRect(const QRect& rowRect, const ChatMessage& line) const {
    const Layout layout = layoutOf(line, rowRect.width());
    // The layout is recomputed from the row width, so the rect matches what paint draws;
    // MessageList uses it to hit-test names.
    return QRect(rowRect.left() + kHorizontalPadding, rowRect.top() + kVerticalPadding, layout.prefixWidth,
                 QFontMetrics(prefixFont_).lineSpacing());
}

std::optional<ChatMessage> MessageDelegate::lineOf(const QModelIndex& index) const {
    const auto* model = qobject_cast<const MessageListModel*>(index.model());
    return model ? model->messageAt(index.row()) : std::nullopt;
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto line = lineOf(index);
    if (!line) return {};
    return {option.rect.width(), heightFor(*line, option.rect.width())};
}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto line = lineOf(index);
    if (!line) return;
    const QRect row = option.rect;
    const Layout layout = layoutOf(*line, row.width());
    // save/restore keep this row's font and pen from carrying over to the next row the view
    // paints.
    painter->save();
    painter->setFont(prefixFont_);
    painter->setPen(prefixColor(line->senderTeam));
    // QRect::right() is left + width − 1, so the body below starts exactly prefixWidth pixels
    // after the prefix's left edge.
    const QRect prefix = prefixRect(row, *line);
    painter->drawText(prefix, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, layout.prefix);
    painter->setPen(layout.styled.color.value_or(textColor_));
    layoutText(layout.styled.text, layout.bodyFont, layout.bodyWidth, painter,
               QPointF(prefix.right() + 1, row.top() + kVerticalPadding));
    painter->restore();
}

}  // namespace kaleidra
