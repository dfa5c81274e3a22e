#pragma once

#include <QApplication>

namespace kaleidra {

// QApplication that turns an exception escaping an event handler into an
// "UNCAUGHT ERROR" log entry and an error report instead of ending the process.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kaleidra
