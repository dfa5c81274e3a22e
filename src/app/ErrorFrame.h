#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace kaleidra {

// The last-resort error handling of the start-up sequence: an error nobody caught is
// printed and logged as "UNCAUGHT ERROR: ...\nSTACK TRACE:\n..." and reported.
class ErrorFrame {
public:
    // The stack of the calling thread, one frame a line, innermost first.
    static QString currentStackTrace();
    static QString describe(const QString& error, const QString& stackTrace);
    // Logs and reports an error that reached the frame.
    static void reportUncaught(const QString& type, const QString& error, const QString& stackTrace);

    // Runs `body`; an exception escaping it is reported and turned into `onErrorResult`.
    static int guard(const std::function<int()>& body, int onErrorResult);

    // The text and type name of an in-flight exception (inside a catch block).
    static QString currentExceptionText(QString* typeName = nullptr);
};

}  // namespace kaleidra
