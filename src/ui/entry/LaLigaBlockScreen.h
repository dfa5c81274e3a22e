#pragma once

#include "EntryAddresses.h"
#include "ui/style/ExternalLinks.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace kaleidra {

// Shown by the login page when the backend alone is unreachable: explains the
// network-level block, links to the block checker and to VPN services, and offers
// a retry.
class LaLigaBlockScreen : public QWidget {
    Q_OBJECT
public:
    struct Vpn {
        QString name;
        QString description;
        QColor color;
        QUrl url;
    };

    LaLigaBlockScreen(std::function<void()> retry, std::optional<QString> detail, EntryAddresses addresses,
                      UrlOpener opener = systemUrlOpener(), QWidget* parent = nullptr);

    // The five VPN entries in display order, with their pages from `addresses`.
    static QList<Vpn> vpns(const EntryAddresses& addresses);

private:
    QWidget* vpnRow(const Vpn& vpn, QWidget* parent);

    std::function<void()> retry_;
    EntryAddresses addresses_;
    UrlOpener opener_;
};

}  // namespace kaleidra
