#pragma once

#include "HttpRequest.h"

#include <optional>

namespace kaleidra::devserver {

// Incremental HTTP/1.x request parser with hard limits: bytes go in as they
// arrive, whole requests come out. Request bodies need a Content-Length; chunked
// uploads are refused.
class HttpRequestParser {
public:
    struct Limits {
        qsizetype maxHeadBytes = 16 * 1024;
        qsizetype maxBodyBytes = 1024 * 1024;
    };
    enum class Status { NeedMore, Ready, Failed };

    explicit HttpRequestParser(Limits limits) : limits_(limits) {}

    void feed(const QByteArray& bytes) { buffer_.append(bytes); }
    // Takes the next complete request out of the buffer. After Failed, errorStatus()
    // is the status to answer with and the connection is not usable any more.
    Status next(HttpRequest& out);
    int errorStatus() const { return errorStatus_; }
    qsizetype buffered() const { return buffer_.size(); }
    // True while part of a request has arrived but not all of it.
    bool midRequest() const { return !buffer_.isEmpty(); }

    // Where the head ends (the index just past the blank line), or -1.
    static qsizetype headEnd(const QByteArray& data);
    // Request line and headers of `head` (everything before the blank line); the
    // status to refuse it with when it is not acceptable.
    static std::optional<HttpRequest> parseHead(const QByteArray& head, int* errorStatus);

private:
    Status fail(int status) {
        errorStatus_ = status;
        return Status::Failed;
    }

    Limits limits_;
    QByteArray buffer_;
    int errorStatus_ = 0;
};

}  // namespace kaleidra::devserver
