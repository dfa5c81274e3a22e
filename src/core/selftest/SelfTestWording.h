#pragma once

#include <QString>

#include <optional>

namespace kaleidra::selftestwording {

// The connection check's failing details in plain Spanish. The services below it
// speak in codes and English (for the log); the player reads these.

// The backend health check's failure detail (LaLigaBlockService::failureDetail).
QString backendFailure(const std::optional<QString>& detail);
// The realtime sign-in's last error (a server code or the socket's text).
QString realtimeFailure(const std::optional<QString>& error);
// A voice room's connect error.
QString voiceRoomFailure(const QString& error);

}  // namespace kaleidra::selftestwording
