#pragma once

#include "ui/style/Icons.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kaleidra {

class DialogOverlay;

// Material Icons glyphs used only by the update's dialogs.
namespace updateicons {
inline constexpr Icon Celebration = static_cast<Icon>(0xea65);
inline constexpr Icon SystemUpdate = static_cast<Icon>(0xe62a);
inline constexpr Icon FileDownload = static_cast<Icon>(0xe2c4);
inline constexpr Icon InstallDesktop = static_cast<Icon>(0xeb71);
inline constexpr Icon Error = static_cast<Icon>(0xe000);
}  // namespace updateicons

// The frame the update's dialogs share: a dark rounded card with an icon and a
// heading (and an optional line under it), a content column and a button row.
class UpdateCard : public QWidget {
    Q_OBJECT
public:
    UpdateCard(Icon icon, const QColor& iconColor, const QString& heading, QWidget* parent = nullptr);

    void setSubtitle(const QString& text);
    QVBoxLayout* content() const { return content_; }
    QHBoxLayout* buttons() const { return buttons_; }
    QLabel* iconLabel() const { return icon_; }
    void setIcon(Icon icon, const QColor& color);

    // Shows the card as a modal dialog over `anchor`'s window.
    DialogOverlay* openOver(QWidget* anchor, QSize maxSize);
    // Closes the dialog the card is shown in.
    void closeDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* subtitle_;
    QVBoxLayout* content_;
    QHBoxLayout* buttons_;
};

}  // namespace kaleidra
