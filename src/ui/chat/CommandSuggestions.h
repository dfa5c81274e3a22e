#pragma once

#include <QStringList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace kaleidra {

// The /me and /do suggestions between the message list and the composer: a dark
// box at least 200 pixels wide, each entry with a forward arrow and a thin line
// between entries, scrolling beyond 160 pixels. Nothing shows for an empty list.
class CommandSuggestions final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kMaxHeight = 160;
    static constexpr int kMinWidth = 200;

    explicit CommandSuggestions(QWidget* parent = nullptr);

    void setEntries(const QStringList& entries);
    const QStringList& entries() const { return entries_; }
    // The buttons of the entries shown, in order.
    const QList<QPushButton*>& rowButtons() const { return buttons_; }
    // min(entries × 44 + 12, 160); 0 for none.
    static int heightFor(int count);

signals:
    void chosen(const QString& entry);

private:
    QStringList entries_;
    QList<QPushButton*> buttons_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
};

}  // namespace kaleidra
