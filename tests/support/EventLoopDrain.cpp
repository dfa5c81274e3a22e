#include "EventLoopDrain.h"

#include "core/common/ManualScheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtTest>

namespace kaleidra::test {

namespace {
// Counts the events delivered on this thread while installed on the application.
class EventCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Wall-clock timers (a caret blinking, an animation) are not pending work.
        if (event->type() != QEvent::Timer) ++count;
        return false;
    }
};
}  // namespace

bool drainUntilIdle(ManualScheduler* scheduler, int maxRounds) {
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    bool idle = false;
    for (int round = 0; round < maxRounds && !idle; ++round) {
        counter.count = 0;
        const bool timersDue = scheduler && scheduler->nextDueIn() == ManualScheduler::Duration(0);
        if (timersDue) scheduler->runDue();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle = !timersDue && counter.count == 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    if (!idle) {
        QTest::qFail(qPrintable(QStringLiteral("the event loop was still busy after %1 rounds").arg(maxRounds)),
                     __FILE__, __LINE__);
    }
    return idle;
}

}  // namespace kaleidra::test
