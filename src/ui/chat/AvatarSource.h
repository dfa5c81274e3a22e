#pragma once

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace kaleidra {

class AvatarDirectory;
class ImageLoader;

// Avatar pictures for the scene panels: the address from the avatar directory,
// the picture from the one image loader. A picture not in memory yet is asked
// for once and `arrived` runs when it is.
class AvatarSource final : public QObject {
    Q_OBJECT
public:
    AvatarSource(AvatarDirectory* directory, ImageLoader* loader, QObject* parent = nullptr);

    // The picture for this Roblox id now, or a null image (none, or not yet).
    QImage avatar(const QString& robloxId);

signals:
    void arrived();

private:
    AvatarDirectory* directory_;
    ImageLoader* loader_;
    QSet<QString> requested_;
};

// A round picture, or a person icon on a faint disc in `color`.
void paintAvatar(class QPainter& p, const QRectF& box, const QImage& image, const QColor& color);

}  // namespace kaleidra
