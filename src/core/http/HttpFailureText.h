#pragma once

#include "core/http/HttpClient.h"

#include <QString>

namespace kaleidra {

// Why an exchange got no answer (or a refusal), said plainly in Spanish for the
// player: no address, no query, no Qt wording.
QString describeHttpFailure(const HttpResponse& response);

}  // namespace kaleidra
