/*
 * Tests ContextCallback and callLater, which run a function only while an optional QObject context
 * still exists. A table of rows covers a null context, a living one and a deleted one, both for a
 * direct call and for later(). later() posts the call, and the test drains it with
 * test::drainUntilIdle. Further slots check that an empty callback does nothing, that the drain
 * helper follows nested posts and zero-delay timers, and that a posted call runs on the context's
 * thread.
 */
#include "core/common/ContextCallback.h"
#include "core/common/ManualScheduler.h"

#include "EventLoopDrain.h"

#include <QThread>
#include <QtTest>

#include <memory>

using namespace kaleidra;
using namespace std::chrono_literals;

namespace {
// Sets up the context for each row: none, a living one, one deleted before the call, or one
// deleted after later() has posted.
enum class Context { None, Alive, GoneBeforeCall, GoneAfterPosting };
}
Q_DECLARE_METATYPE(Context)

class ContextCallbackTest : public QObject {
    Q_OBJECT
private slots:
    void callsBackOnlyWhileTheContextLives_data() {
        QTest::addColumn<Context>("context");
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("runs");

        QTest::newRow("null context, now") << Context::None << false << true;
        QTest::newRow("null context, later") << Context::None << true << true;
        QTest::newRow("living context, now") << Context::Alive << false << true;
        QTest::newRow("living context, later") << Context::Alive << true << true;
        QTest::newRow("context gone before the call, now") << Context::GoneBeforeCall << false << false;
        QTest::newRow("context gone before the call, later") << Context::GoneBeforeCall << true << false;
        // This row has no direct-call variant, since only later() leaves a gap between posting and
        // running.
        QTest::newRow("context gone while the call waits") << Context::GoneAfterPosting << true << false;
    }

    void callsBackOnlyWhileTheContextLives() {
        QFETCH(Context, context);
        QFETCH(bool, later);
        QFETCH(bool, runs);

        auto owner = std::make_unique<QObject>();
        int received = 0;
        ContextCallback<int> callback(context == Context::None ? nullptr : owner.get(),
                                     [&](int value) { received = value; });
        // The QObject is deleted after the callback was built with its pointer, so the callback
        // has to notice the deletion by itself.
        if (context == Context::GoneBeforeCall) owner.reset();
        if (later) {
            callback.later(7);
            QCOMPARE(received, 0);  // never before the asking code has finished
            if (context == Context::GoneAfterPosting) owner.reset();
            // All queued work is run until nothing is left, so a posted call has had every chance
            // to run before received is checked.
            QVERIFY(test::drainUntilIdle());
        } else {
            callback(7);
        }
        QCOMPARE(received, runs ? 7 : 0);
        // alive() is expected to be true for a null context as well as a living one, and false
        // once the context is gone.
        QCOMPARE(callback.alive(), context == Context::None || context == Context::Alive);
    }

    void emptyCallbackDoesNothing() {
        ContextCallback<int> empty;
        empty(1);
        empty.later(1);
        QVERIFY(test::drainUntilIdle());
        // callLater with no context and an empty function must post nothing that breaks the drain.
        callLater(nullptr, {});
        QVERIFY(test::drainUntilIdle());
    }

    // The shared test helper: a chain of posts and zero-time timers is followed to its end.
    void drainFollowsPostsAndDueTimersToTheEnd() {
        ManualScheduler clock;
        QObject context;
        QStringList steps;
        callLater(&context, [&] {
            steps << "posted";
            clock.singleShot(0ms, &context, [&] {
                steps << "timer";
                // A post made from inside a timer means the drain must keep alternating between
                // posts and due timers until both are exhausted.
                callLater(nullptr, [&] { steps << "posted again"; });
            });
            // This timer is due at 1 ms and must not run. The drain therefore fires only timers
            // already due at the current time and does not move the clock on to later ones.
            clock.singleShot(1ms, &context, [&] { steps << "not yet due"; });
        });
        QVERIFY(test::drainUntilIdle(&clock));
        QCOMPARE(steps, (QStringList{"posted", "timer", "posted again"}));
    }

    void laterRunsOnTheContextsThread() {
        QThread worker;
        worker.start();
        QObject context;
        // The context moves to the worker before posting, so the posted call must run there. The
        // semaphore, with a 5 s limit, waits for it across threads.
        context.moveToThread(&worker);
        QThread* ranOn = nullptr;
        QSemaphore done;
        callLater(&context, [&] {
            ranOn = QThread::currentThread();
            done.release();
        });
        QVERIFY(done.tryAcquire(1, 5000));
        QCOMPARE(ranOn, &worker);
        // Only the thread an object lives in may move it. So the worker itself moves the stack
        // context back to the main thread before stopping, and the blocking invoke waits until it
        // has done so.
        QMetaObject::invokeMethod(&context, [&context] { context.moveToThread(qApp->thread()); },
                                  Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
    }
};

QTEST_GUILESS_MAIN(ContextCallbackTest)
#include "tst_context_callback.moc"
