/*
 * Helpers shared by the entry-screen tests: a fixed set of addresses to build screens with, a URL
 * opener that records instead of launching anything, and lookups that find buttons by accessible
 * name and check label text in a built widget tree. The lookups walk every descendant through
 * findChildren, so they work on any root regardless of nesting.
 */
#pragma once

#include "ui/entry/EntryAddresses.h"
#include "ui/style/ExternalLinks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QUrl>
#include <QWidget>

namespace kaleidra::test {

// The banner URL and team logo pattern are left empty, and exactly five VPN URLs are given.
inline EntryAddresses testAddresses() {
    EntryAddresses a;
    a.backendBaseUrl = QStringLiteral("https://api.example.test");
    a.loginBannerUrl = QString();
    a.teamLogoPattern = QString();
    a.supportEmail = QStringLiteral("ayuda@example.test");
    a.discordInviteBase = QStringLiteral("https://discord.gg/");
    a.blockCheckerUrl = QStringLiteral("https://checker.example.test/");
    a.vpnUrls = {QStringLiteral("https://vpn1.test/"), QStringLiteral("https://vpn2.test/"),
                 QStringLiteral("https://vpn3.test/"), QStringLiteral("https://vpn4.test/"),
                 QStringLiteral("https://vpn5.test/")};
    return a;
}

// Records what the screens would open instead of starting a browser.
struct OpenedUrls {
    QList<QUrl> urls;
    bool succeed = true;
    // The lambda captures this, so the OpenedUrls must outlive every opener handed out; each call
    // appends the URL and returns the current value of succeed.
    UrlOpener opener() {
        return [this](const QUrl& url) {
            urls.append(url);
            return succeed;
        };
    }
};

// The interactive control with this accessible name, as the end-to-end tests find it.
inline QAbstractButton* button(const QWidget* root, const QString& accessibleName) {
    // Returns the first match in findChildren order, searching all descendants; nullptr if none
    // match.
    for (auto* b : root->findChildren<QAbstractButton*>()) {
        if (b->accessibleName() == accessibleName) return b;
    }
    return nullptr;
}

// Exact text match; isHidden looks only at the label's own flag, so a visible label inside a
// hidden parent still counts.
inline bool showsText(const QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && !label->isHidden()) return true;
    }
    return false;
}

inline bool showsTextContaining(const QWidget* root, const QString& part) {
    for (auto* label : root->findChildren<QLabel*>()) {
        if (label->text().contains(part) && !label->isHidden()) return true;
    }
    return false;
}

// Every button has a name a screen reader (and the end-to-end tests) can use.
inline QStringList unnamedButtons(const QWidget* root) {
    QStringList unnamed;
    for (auto* b : root->findChildren<QAbstractButton*>()) {
        // One class name per unnamed button, so repeats are possible; an empty list means every
        // button is named.
        if (b->accessibleName().isEmpty()) unnamed.append(QString::fromLatin1(b->metaObject()->className()));
    }
    return unnamed;
}

}  // namespace kaleidra::test
