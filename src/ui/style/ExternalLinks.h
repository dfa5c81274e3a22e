#pragma once

#include <QUrl>

#include <functional>

namespace kaleidra {

// Opens an address outside the program (the user's browser); true when it opened.
// Screens take one so tests can see what would open without starting a browser.
using UrlOpener = std::function<bool(const QUrl&)>;

// The desktop's way of opening addresses.
UrlOpener systemUrlOpener();

// Opens `url`; a failure is logged and otherwise ignored (the screen stays as it is).
void openExternal(const UrlOpener& opener, const QUrl& url);

}  // namespace kaleidra
