#pragma once

#include "ui/style/Icons.h"

#include <QWidget>

class QVBoxLayout;
class QScrollArea;

namespace kaleidra {

class DialogOverlay;

// The frame of the help and legal dialogs: a dark card at most 550 x 650 with an
// icon, a title and a close button above a scrolling column of content.
class InfoDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMaxSize{550, 650};

    InfoDialog(Icon icon, const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return content_; }
    QWidget* contentWidget() const { return contentWidget_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Shows this card as a modal dialog over `anchor`'s window.
    DialogOverlay* openOver(QWidget* anchor);

    void addHeading(const QString& text, const QColor& color);
    void addParagraph(const QString& text);

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header_;
    QScrollArea* scroll_;
    QWidget* contentWidget_;
    QVBoxLayout* content_;
};

}  // namespace kaleidra
