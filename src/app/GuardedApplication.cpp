/*
 * QApplication whose event dispatch catches escaping exceptions and hands them to ErrorFrame for
 * logging and reporting.
 */
#include "GuardedApplication.h"

#include "ErrorFrame.h"

namespace kaleidra {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        QString type;
        const QString text = ErrorFrame::currentExceptionText(&type);
        ErrorFrame::reportUncaught(type, text, ErrorFrame::currentStackTrace());
        // Reports the event as unhandled, and the event loop keeps running.
        return false;
    }
}

}  // namespace kaleidra
