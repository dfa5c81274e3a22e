#pragma once

#include "core/account/Server.h"

#include <QAbstractButton>

namespace kaleidra {

class ImageLoader;

// One entry of the server list: picture, star and amber border for favourites,
// name, description (two lines at most), the count of connected players and a
// chevron. Its accessible name is the server's name.
class ServerTile : public QAbstractButton {
    Q_OBJECT
public:
    ServerTile(const Server& server, ImageLoader* images, QWidget* parent = nullptr);

    const Server& server() const { return server_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Server server_;
};

}  // namespace kaleidra
