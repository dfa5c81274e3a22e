#pragma once

#include "core/chat/ChatMessage.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QFont>
#include <QHash>

#include <optional>

namespace kaleidra {


// Draws one chat line: the "[team] name: " prefix in bold, in the team's colour,
// and beside it the text, wrapping under itself. /me lines are italic in violet,
// /do lines italic semi-bold in cyan.
class MessageDelegate final : public QAbstractItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPixelSize = 13;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 2;
    static inline const QColor kMeColor = QColor(0xD8, 0x7C, 0xFF);
    static inline const QColor kDoColor = QColor(0x66, 0xE0, 0xFF);

    // How a line's text is shown.
    struct Styled {
        QString text;
        bool italic = false;
        QFont::Weight weight = QFont::Normal;
        std::optional<QColor> color;  // none: the theme's text colour
        bool operator==(const Styled&) const = default;
    };
    static Styled styleOf(const QString& body);
    static QString prefixOf(const QString& senderTeam, const QString& senderName);

    explicit MessageDelegate(QObject* parent = nullptr);

    // Team colours by lower-case team code, and the text colour for everything else.
    void setColors(QHash<QString, QColor> teamColors, QColor textColor);
    QColor prefixColor(const QString& senderTeam) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Height of a line drawn `width` pixels wide.
    int heightFor(const ChatMessage& line, int width) const;
    // Where the prefix of a line drawn in `rowRect` is.
    QRect prefixRect(const QRect& rowRect, const ChatMessage& line) const;

private:
    struct Layout {
        QString prefix;  // elided when too wide
        int prefixWidth = 0;
        Styled styled;
        QFont bodyFont;
        int bodyWidth = 0;
    };
    Layout layoutOf(const ChatMessage& line, int width) const;
    std::optional<ChatMessage> lineOf(const QModelIndex& index) const;
    QFont bodyFont(const Styled& styled) const;

    QFont prefixFont_;
    QFont plainFont_;
    QHash<QString, QColor> teamColors_;
    QColor textColor_ = Qt::white;
};

}  // namespace kaleidra
