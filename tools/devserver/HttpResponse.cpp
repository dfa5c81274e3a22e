/*
 * Builders for handler responses. All of them go through bytes, which sets the status, body and
 * Content-Type; json and error wrap JSON bodies, html adds a content security policy and redirect
 * a Location. reason gives the phrase for the status line.
 */
#include "HttpResponse.h"

namespace kaleidra::devserver {

HttpResponse HttpResponse::json(int status, const json::OrderedJson& body) {
    return bytes(status, QByteArray::fromStdString(json::dump(body)), "application/json; charset=utf-8");
}

HttpResponse HttpResponse::error(int status, const QString& message) {
    json::OrderedJson body;
    // Error bodies always have the shape {"error": message}.
    body["error"] = json::toStd(message);
    return json(status, body);
}

HttpResponse HttpResponse::html(int status, const QString& page) {
    HttpResponse r = bytes(status, page.toUtf8(), "text/html; charset=utf-8");
    // The pages carry their own styles and run no scripts at all.
    r.header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; style-src 'unsafe-inline'; "
                                        "script-src 'none'; form-action 'self'; frame-ancestors 'none'");
    return r;
}

HttpResponse HttpResponse::bytes(int status, const QByteArray& body, const QByteArray& contentType) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", contentType);
    return r;
}

HttpResponse HttpResponse::redirect(const QUrl& to) {
    // A 302 with an empty body; the target goes into Location percent-encoded by QUrl.
    HttpResponse r = bytes(302, QByteArray(), "text/plain; charset=utf-8");
    r.header("Location", to.toEncoded());
    return r;
}

// Unlisted codes still get their number in the status line, followed by the generic phrase.
QByteArray HttpResponse::reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: return "Status";
    }
}

}  // namespace kaleidra::devserver
