#pragma once

#include "core/common/JsonRead.h"

#include <QString>

namespace kaleidra {

// What a request/response call ends with: either the server's answer (the whole
// "rpc:result" object, "event" and "requestId" included; without a socket the
// object {"ok": false, "error": "socket_not_connected"}), or a failure text when no
// answer came ("rpc_timeout" after 10 seconds, or the socket's write error).
struct RpcResult {
    json::Json answer = json::Json::object();
    QString failure;

    bool failed() const { return !failure.isEmpty(); }
    // "ok" is exactly true.
    bool ok() const {
        auto it = answer.find("ok");
        return !failed() && it != answer.end() && it->is_boolean() && it->get<bool>();
    }

    static RpcResult answered(json::Json object) { return RpcResult{std::move(object), {}}; }
    static RpcResult failedWith(QString text) { return RpcResult{json::Json::object(), std::move(text)}; }
};

}  // namespace kaleidra
