#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kaleidra {

// Addresses the entry screens show or open. Built from the build-time settings;
// KALEIDRA_BACKEND_URL and KALEIDRA_IMAGES_URL in the environment override the
// backend and the pictures' base (development and tests).
struct EntryAddresses {
    QString backendBaseUrl;
    QString loginBannerUrl;
    QString teamLogoPattern;  // "%1": the team label in lower case
    QString supportEmail;
    QString discordInviteBase;
    QString blockCheckerUrl;
    QStringList vpnUrls;  // ProtonVPN, Cloudflare WARP, Hotspot Shield, Mullvad VPN, NordVPN

    static EntryAddresses fromBuild();

    QUrl teamLogo(const QString& teamLabel) const;
    // Invite address for a code; the code is one path segment, whatever it holds.
    QUrl discordInvite(const QString& code) const;
    QUrl backendPage(const QString& path) const;  // e.g. "/terms"
    // The block checker with "#comprobador&domain=" and the backend's host name.
    QUrl blockChecker() const;
};

// An address as shown to the user: without "https://" or "http://".
QString withoutScheme(const QString& address);

}  // namespace kaleidra
