#pragma once

#include "Icons.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

namespace kaleidra {

class ImageLoader;
class Spinner;

// A picture from the network, drawn to cover the widget (cropped, never
// stretched), optionally circular and under a veil colour. While it loads it shows
// a progress indicator or nothing; when it fails, or without an address, it shows
// its fallback icon (or nothing when it has none).
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Loaded, Failed };

    NetworkImage(ImageLoader* loader, QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    QUrl url() const { return url_; }
    State state() const { return state_; }

    void setCircular(bool circular);
    void setFallbackIcon(Icon icon, const QColor& color);
    void setSpinnerWhileLoading(bool show);
    // Drawn over the picture, e.g. black at 70 % for a background.
    void setVeil(const QColor& veil);
    // Scale of the picture inside the widget (1.0 fills it).
    void setScale(qreal scale);
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setState(State state);

    ImageLoader* loader_;
    QUrl url_;
    QImage image_;
    State state_ = State::Empty;
    bool circular_ = false;
    bool hasFallback_ = false;
    Icon fallbackIcon_ = Icon::Person;
    QColor fallbackColor_ = Qt::white;
    QColor veil_ = Qt::transparent;
    qreal scale_ = 1.0;
    qreal radius_ = 0;
    bool spinnerWhileLoading_ = false;
    Spinner* spinner_ = nullptr;
    int generation_ = 0;
};

}  // namespace kaleidra
