/*
 * Opens links through the given opener or, when it is empty, through the desktop handler. Failures
 * are logged with the address passed through withoutQuery.
 */
#include "ExternalLinks.h"

#include "core/common/Logger.h"

#include <QDesktopServices>

namespace kaleidra {

UrlOpener systemUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void openExternal(const UrlOpener& opener, const QUrl& url) {
    const UrlOpener& open = opener ? opener : systemUrlOpener();
    if (!open(url)) klog(QStringLiteral("[Links] Could not open ") + withoutQuery(url.toString()));
}

}  // namespace kaleidra
