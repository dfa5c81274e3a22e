#pragma once

#include <QPalette>
#include <QWidget>

namespace kaleidra {

// Plain text wrapped over at most `maxLines` lines, the last one cut with an
// ellipsis when the text is longer. Coloured by a palette role, so it follows
// the theme.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines as drawn at the current width.
    QStringList visibleLines() const { return layoutLines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList layoutLines(int width) const;

    QString text_;
    int maxLines_;
};

}  // namespace kaleidra
