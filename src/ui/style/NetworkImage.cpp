/*
 * Shows one image fetched through an ImageLoader and tracks it through the Empty, Loading, Loaded
 * and Failed states. setUrl uses a cached image at once or starts a load, and the load's callback
 * is dropped if a later setUrl has raised the generation counter. Every state change goes through
 * setState, which sizes and shows the spinner and asks for a repaint. paintEvent clips to a circle
 * or a rounded rectangle, draws the image, the fallback glyph or nothing, and then lays the veil
 * over the same shape.
 */
#include "NetworkImage.h"

#include "ImageLoader.h"
#include "Spinner.h"

#include <QPainter>
#include <QPainterPath>

namespace kaleidra {

NetworkImage::NetworkImage(ImageLoader* loader, QWidget* parent) : QWidget(parent), loader_(loader) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NetworkImage::setUrl(const QUrl& url) {
    // Setting the same address again does nothing unless the widget is Empty, so a load in
    // progress or a failure is not restarted.
    if (url == url_ && state_ != State::Empty) return;
    url_ = url;
    image_ = QImage();
    // Raising the counter makes the callbacks of all earlier loads stale.
    const int generation = ++generation_;
    if (url.isEmpty() || !loader_) {
        setState(url.isEmpty() ? State::Empty : State::Failed);
        return;
    }
    const QImage ready = loader_->cached(url);
    if (!ready.isNull()) {
        image_ = ready;
        setState(State::Loaded);
        return;
    }
    setState(State::Loading);
    // The callback captures this; the loader is given this as its context.
    loader_->load(url, this, [this, generation](const QImage& image) {
        if (generation != generation_) return;  // a newer address replaced this one
        image_ = image;
        setState(image.isNull() ? State::Failed : State::Loaded);
    });
}

void NetworkImage::setState(State state) {
    state_ = state;
    // The spinner is created only when it is first needed and is hidden, not deleted, in every
    // other state.
    const bool spin = state == State::Loading && spinnerWhileLoading_;
    if (spin && !spinner_) {
        spinner_ = new Spinner(this);
        spinner_->setColor(Qt::white);
    }
    if (spinner_) {
        // The spinner is half the shorter side and at least 12 px, and it is centred. For example,
        // an 80 by 60 widget gets a 30 px spinner at (25, 15).
        const int side = qMax(12, qMin(width(), height()) / 2);
        spinner_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
        spinner_->setVisible(spin);
    }
    update();
}

void NetworkImage::setCircular(bool circular) {
    circular_ = circular;
    update();
}

void NetworkImage::setFallbackIcon(Icon icon, const QColor& color) {
    hasFallback_ = true;
    fallbackIcon_ = icon;
    fallbackColor_ = color;
    update();
}

void NetworkImage::setSpinnerWhileLoading(bool show) {
    spinnerWhileLoading_ = show;
    // Runs setState again so the spinner appears or disappears at once if the widget is already
    // loading.
    setState(state_);
}

void NetworkImage::setVeil(const QColor& veil) {
    veil_ = veil;
    update();
}

void NetworkImage::setScale(qreal scale) {
    scale_ = scale;
    update();
}

void NetworkImage::setCornerRadius(qreal radius) {
    radius_ = radius;
    update();
}

// Runs setState again so the spinner is resized and centred for the new size.
void NetworkImage::resizeEvent(QResizeEvent*) { setState(state_); }

void NetworkImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF full = rect();
    QPainterPath clip;
    if (circular_) {
        clip.addEllipse(full);
    } else {
        clip.addRoundedRect(full, radius_, radius_);
    }
    if (state_ == State::Loaded) {
        painter.save();
        painter.setClipPath(clip);
        QSizeF area = full.size() * scale_;
        // At scale 1 or more the image covers the area and the excess is clipped. For example, a
        // 200 by 100 image in a 100 by 100 widget is drawn 200 by 100 and centred, so 50 px are
        // cut from each side.
        QSizeF size = QSizeF(image_.size()).scaled(area, Qt::KeepAspectRatioByExpanding);
        // Below scale 1 the whole image fits inside the reduced area. At scale 0.5 the same image
        // gets a 50 by 50 area and is drawn 50 by 25.
        if (scale_ < 1.0) size = QSizeF(image_.size()).scaled(area, Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(full.center());
        painter.drawImage(target, image_);
        painter.restore();
    } else if (state_ != State::Loading && hasFallback_) {
        // The fallback glyph is 60 % of the shorter side and at least 8 px. It is skipped while
        // loading, so the spinner or a blank area shows then.
        const int side = qMax(8, int(qMin(width(), height()) * 0.6));
        painter.setFont(Icons::font(side));
        painter.setPen(fallbackColor_);
        painter.drawText(rect(), Qt::AlignCenter, Icons::glyph(fallbackIcon_));
    }
    // The veil is drawn in every state, over the image, over the fallback or over nothing.
    if (veil_.alpha() > 0) painter.fillPath(clip, veil_);
}

}  // namespace kaleidra
