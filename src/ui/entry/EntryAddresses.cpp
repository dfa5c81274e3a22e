/*
 * Fills the address set from build constants. Environment variables can replace the whole backend
 * address or just the images prefix. The concrete addresses the entry pages open are then built
 * from these fields.
 */
#include "EntryAddresses.h"

#include "kaleidra/BuildConfig.h"

namespace kaleidra {

namespace {
// Swaps the build prefix for the variable's value only when the variable is set and the value
// begins with that prefix. With prefix P, value P/logo/%1.png and variable Q, the result is
// Q/logo/%1.png.
QString overridden(const QString& value, const QString& buildPrefix, const char* variable) {
    const QString fromEnvironment = qEnvironmentVariable(variable);
    if (fromEnvironment.isEmpty() || !value.startsWith(buildPrefix)) return value;
    return fromEnvironment + value.mid(buildPrefix.size());
}
QString trimmedSlash(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}
}  // namespace

EntryAddresses EntryAddresses::fromBuild() {
    EntryAddresses a;
    const QString buildImages = QString::fromUtf8(build::kImagesUrl);
    const QString backend = qEnvironmentVariable("KALEIDRA_BACKEND_URL");
    a.backendBaseUrl = trimmedSlash(backend.isEmpty() ? QString::fromUtf8(build::kBackendUrl) : backend);
    a.loginBannerUrl = overridden(QString::fromUtf8(build::kLoginBannerUrl), buildImages, "KALEIDRA_IMAGES_URL");
    a.teamLogoPattern = overridden(QString::fromUtf8(build::kTeamLogoUrl), buildImages, "KALEIDRA_IMAGES_URL");
    a.supportEmail = QString::fromUtf8(build::kSupportEmail);
    a.discordInviteBase = QString::fromUtf8(build::kDiscordInviteBase);
    a.blockCheckerUrl = QString::fromUtf8(build::kBlockCheckUrl);
    a.vpnUrls = QString::fromUtf8(build::kVpnUrls).split(QLatin1Char('|'));
    return a;
}

QUrl EntryAddresses::teamLogo(const QString& teamLabel) const {
    // The label is lowercased and percent-encoded before it fills %1, so CNP becomes cnp and a
    // space becomes %20.
    return QUrl(teamLogoPattern.arg(QString::fromUtf8(QUrl::toPercentEncoding(teamLabel.toLower()))));
}

QUrl EntryAddresses::discordInvite(const QString& code) const {
    // The code comes from the server: encoded, it cannot leave the invite path.
    return QUrl(discordInviteBase + QString::fromUtf8(QUrl::toPercentEncoding(code)), QUrl::StrictMode);
}

QUrl EntryAddresses::backendPage(const QString& path) const { return QUrl(backendBaseUrl + path); }

QUrl EntryAddresses::blockChecker() const {
    return QUrl(blockCheckerUrl + QStringLiteral("#comprobador&domain=") + QUrl(backendBaseUrl).host());
}

QString withoutScheme(const QString& address) {
    for (const auto* scheme : {"https://", "http://"}) {
        if (address.startsWith(QLatin1String(scheme))) return address.mid(int(qstrlen(scheme)));
    }
    return address;
}

}  // namespace kaleidra
