/*
 * Formats, logs and reports errors that escaped everything else. guard() and
 * GuardedApplication::notify catch an exception and read its message and demangled type with
 * currentExceptionText(). They capture the handler's stack with currentStackTrace() and pass all
 * three to reportUncaught(). reportUncaught() logs the describe() text and forwards it to the
 * global error reporter when one is registered.
 */
#include "ErrorFrame.h"

#include "core/common/Logger.h"
#include "core/report/ErrorReporter.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kaleidra {

namespace {
QString demangled(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which std::free releases. A non-zero status or a
    // null result means the name is returned undemangled.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? QString::fromLatin1(out.get()) : QString::fromLatin1(name);
}
}  // namespace

QString ErrorFrame::currentStackTrace() {
    void* frames[64];
    // Captures at most 64 frames; deeper frames are dropped.
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns one malloc'd block holding every string, so a single free releases
    // it. If it fails, each line keeps only its frame number.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    QStringList lines;
    // Skip this function itself.
    for (int i = 1; i < count; ++i) {
        // Frames are renumbered from #0, so the caller of this function is #0.
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(symbols ? QString::fromLocal8Bit(symbols.get()[i]) : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

QString ErrorFrame::describe(const QString& error, const QString& stackTrace) {
    return QStringLiteral("UNCAUGHT ERROR: ") + error + QStringLiteral("\nSTACK TRACE:\n") + stackTrace;
}

void ErrorFrame::reportUncaught(const QString& type, const QString& error, const QString& stackTrace) {
    klog(describe(error, stackTrace));
    if (ErrorReporter* reporter = ErrorReporter::instance()) reporter->captureException(type, error, stackTrace);
}

QString ErrorFrame::currentExceptionText(QString* typeName) {
    try {
        // Rethrows the active exception to inspect it. This is only valid inside a catch block,
        // since with no active exception the rethrow calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        if (typeName) *typeName = demangled(typeid(e).name());
        return QString::fromUtf8(e.what());
    } catch (...) {
        if (typeName) *typeName = QStringLiteral("unknown");
        return QStringLiteral("unknown exception");
    }
}

int ErrorFrame::guard(const std::function<int()>& body, int onErrorResult) {
    try {
        return body();
    } catch (...) {
        // The stack of the throw site is gone by now; the handler's stack still shows the frame.
        QString type;
        const QString text = currentExceptionText(&type);
        reportUncaught(type, text, currentStackTrace());
        return onErrorResult;
    }
}

}  // namespace kaleidra
