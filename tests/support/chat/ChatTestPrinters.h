#pragma once

#include "core/chat/ChatEnums.h"

#include <QTest>

// Readable failure messages for the chat's enumerations.
namespace kaleidra {
inline char* toString(ChatTab tab) { return qstrdup(kaleidra::printName(tab).toUtf8().constData()); }
inline char* toString(RadioChannel channel) { return qstrdup(kaleidra::printName(channel).toUtf8().constData()); }
inline char* toString(VoiceConnectionState state) {
    return qstrdup(kaleidra::printName(state).toUtf8().constData());
}
}  // namespace kaleidra
