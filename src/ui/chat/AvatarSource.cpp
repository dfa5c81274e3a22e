/*
 * Provides chat avatar images from the loader's cache. Each missing address is requested at most
 * once per object, and arrived is emitted after a successful load so that callers ask again.
 * paintAvatar draws the image clipped to a circle, or a tinted head-and-shoulders placeholder when
 * there is no image.
 */
#include "ui/chat/AvatarSource.h"

#include "core/chat/AvatarDirectory.h"
#include "ui/style/ImageLoader.h"

#include <QPainter>
#include <QPainterPath>

namespace kaleidra {

AvatarSource::AvatarSource(AvatarDirectory* directory, ImageLoader* loader, QObject* parent)
    : QObject(parent), directory_(directory), loader_(loader) {}

QImage AvatarSource::avatar(const QString& robloxId) {
    if (!directory_ || !loader_) return {};
    const std::optional<QString> address = directory_->getRobloxAvatarUrl(robloxId);
    if (!address || address->isEmpty()) return {};
    const QUrl url(*address);
    QImage image = loader_->cached(url);
    // requested_ is never cleared, so this object does not retry a load that failed.
    if (image.isNull() && !requested_.contains(*address)) {
        requested_.insert(*address);
        loader_->load(url, this, [this](const QImage& loaded) {
            if (!loaded.isNull()) emit arrived();
        });
    }
    return image;
}

void paintAvatar(QPainter& p, const QRectF& box, const QImage& image, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(box);
        p.setClipPath(clip);
        p.drawImage(box, image);
    } else {
        QColor disc = color;
        disc.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(box);
        // A person: head and shoulders.
        p.setBrush(color);
        const qreal w = box.width();
        // Sizes scale with the box width. In a 40-pixel box the head is 12 pixels wide and starts
        // 8 below the top, and the shoulders are 22.4 by 18 and start 22 down.
        p.drawEllipse(QRectF(box.center().x() - w * 0.15, box.top() + w * 0.2, w * 0.3, w * 0.3));
        QPainterPath body;
        body.addEllipse(QRectF(box.center().x() - w * 0.28, box.top() + w * 0.55, w * 0.56, w * 0.45));
        QPainterPath inside;
        inside.addEllipse(box);
        // The shoulders are clipped to the disc, so they stay inside its edge.
        p.drawPath(body.intersected(inside));
    }
    p.restore();
}

}  // namespace kaleidra
