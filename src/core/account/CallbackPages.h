#pragma once

#include <QByteArray>

namespace kaleidra::callback_pages {

// Complete HTML documents (UTF-8) shown in the browser at the end of a sign-in.
// Neither echoes anything from the request.
QByteArray success();
QByteArray error();

}  // namespace kaleidra::callback_pages
