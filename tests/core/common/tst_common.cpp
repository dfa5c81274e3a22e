/*
 * Checks the shared scheduling, event and JSON helpers, each slot building its own objects.
 * ManualScheduler is driven by advance(), so due times and callback order can be checked exactly.
 * QtScheduler is used only for the case where its context object is deleted before the timer
 * fires. The EventSource tests rely on processEvents() to flush queued deliveries, because
 * publish() is expected never to call listeners directly. The JSON rows fix how readString turns
 * each JSON kind into text and how the read helpers fall back to defaults.
 */
#include "core/common/EventSource.h"
#include "core/common/JsonRead.h"
#include "core/common/ManualScheduler.h"
#include "core/common/QtScheduler.h"

#include <QtTest>

using namespace kaleidra;
using namespace std::chrono_literals;

class CommonTest : public QObject {
    Q_OBJECT
private slots:
    void manualClockFiresInDueOrder() {
        ManualScheduler clock;
        QStringList fired;
        // These are registered out of due order: the 300 ms timer first, then two at 100 ms. The
        // two equal due times are expected to fire in the order they were scheduled, a before b.
        clock.singleShot(300ms, nullptr, [&] { fired << "c"; });
        clock.singleShot(100ms, nullptr, [&] { fired << "a"; });
        clock.singleShot(100ms, nullptr, [&] { fired << "b"; });
        // 99 ms is one short of the earliest due time, so nothing may fire yet; the next 1 ms
        // reaches exactly 100 ms.
        clock.advance(99ms);
        QVERIFY(fired.isEmpty());
        clock.advance(1ms);
        QCOMPARE(fired, (QStringList{"a", "b"}));
        // Advancing 1 s from 100 ms passes 300 ms, so c fires and nothing stays pending.
        clock.advance(1s);
        QCOMPARE(fired, (QStringList{"a", "b", "c"}));
        QCOMPARE(clock.pendingCount(), 0);
    }

    void manualClockPeriodicCancelAndNested() {
        ManualScheduler clock;
        int ticks = 0;
        auto id = clock.periodic(30s, nullptr, [&] { ++ticks; });
        // A 30 s period within 95 s falls due at 30, 60 and 90 s, giving three ticks. now()
        // reports the full advanced time, not the time of the last firing.
        clock.advance(95s);
        QCOMPARE(ticks, 3);
        QCOMPARE(clock.now(), 95000ms);
        clock.cancel(id);
        // After cancel, a further 60 s would have covered the ticks at 120 and 150 s, and none of
        // them may run.
        clock.advance(60s);
        QCOMPARE(ticks, 3);
        QVERIFY(!clock.isActive(id));

        // A timer scheduled by a callback fires in the same advance when it falls due in the window.
        QList<qint64> at;
        clock.singleShot(1s, nullptr, [&] {
            at << clock.now().count();
            clock.singleShot(2s, nullptr, [&] { at << clock.now().count(); });
        });
        clock.advance(5s);
        // The clock stood at 155 s after the earlier advances. The outer timer is due at 156 s and
        // the inner one, scheduled from inside it, at 158 s. Both fall inside the 5 s window that
        // ends at 160 s.
        QCOMPARE(at, (QList<qint64>{156000, 158000}));
    }

    void timersBoundToAGoneContextNeverRun() {
        ManualScheduler manual;
        QtScheduler real;
        // The same check runs against both schedulers through the shared Scheduler interface.
        for (Scheduler* s : {static_cast<Scheduler*>(&manual), static_cast<Scheduler*>(&real)}) {
            bool ran = false;
            auto* owner = new QObject;
            s->singleShot(0ms, owner, [&] { ran = true; });
            delete owner;
            // On the second pass this advance moves only the manual clock, so for the real timer
            // the outcome depends on the wait and processEvents below.
            manual.advance(10ms);
            QTest::qWait(0);  // lets the real timer's zero-delay event through
            QCoreApplication::processEvents();
            QVERIFY(!ran);
        }
    }

    void eventSourceDeliversLaterInOrderAndStopsOnCancel() {
        EventSource<int> source;
        QObject context;
        QList<int> got;
        Subscription sub = source.subscribe(&context, [&](const int& v) { got << v; });
        source.publish(1);
        source.publish(2);
        QVERIFY(got.isEmpty());  // never inside publish()
        // One processEvents pass delivers both queued values, in publish order.
        QCoreApplication::processEvents();
        QCOMPARE(got, (QList<int>{1, 2}));

        source.publish(3);
        sub.cancel();  // a value already queued is not delivered after cancel
        QCoreApplication::processEvents();
        QCOMPARE(got, (QList<int>{1, 2}));
        // cancel also removes the listener from the source, so the count drops to zero.
        QCOMPARE(source.subscriberCount(), 0);
    }

    void deliveriesKeepPublicationOrderAcrossSources() {
        EventSource<int> joins;
        EventSource<int> lines;
        QObject context;
        QStringList got;
        Subscription a = joins.subscribe(&context, [&](const int& v) { got << QStringLiteral("join%1").arg(v); });
        Subscription b = lines.subscribe(&context, [&](const int& v) {
            got << QStringLiteral("line%1").arg(v);
            if (v == 1) joins.publish(9);  // published from a listener: after what is already queued
        });
        joins.publish(1);
        lines.publish(1);
        joins.publish(2);
        // Two passes are needed. The first delivers join1, line1 and join2, and the line1 listener
        // queues join9 during it; the second delivers join9. Deliveries from two sources
        // interleave by publication order, not grouped per source.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(got, (QStringList{"join1", "line1", "join2", "join9"}));
    }

    void eventSourceSkipsDestroyedContext() {
        EventSource<QString> source;
        QString got;
        auto* context = new QObject;
        Subscription sub = source.subscribe(context, [&](const QString& v) { got = v; });
        source.publish(QStringLiteral("x"));
        // Deleting the context after publish but before the event loop runs must drop the queued
        // value.
        delete context;
        QCoreApplication::processEvents();
        QVERIFY(got.isEmpty());
    }

    void valueNotifierNotifiesOnChangeOnly() {
        ValueNotifier<std::optional<QString>> notifier;
        int calls = 0;
        // calls is checked without any event processing, so the test expects the listener to run
        // inside set() itself, unlike EventSource.
        Subscription sub = notifier.listen(nullptr, [&] { ++calls; });
        notifier.set(QStringLiteral("a"));
        // Setting the same value again counts nothing, while moving from a value to nullopt counts
        // as a change, so three sets give two calls.
        notifier.set(QStringLiteral("a"));
        notifier.set(std::nullopt);
        QCOMPARE(calls, 2);
    }

    void textForms_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << R"({"v":"hola"})" << "hola";
        QTest::newRow("integer") << R"({"v":42})" << "42";
        QTest::newRow("negative") << R"({"v":-7})" << "-7";
        // The largest 64-bit unsigned value must come back digit for digit.
        QTest::newRow("big unsigned") << R"({"v":18446744073709551615})" << "18446744073709551615";
        QTest::newRow("double") << R"({"v":1.5})" << "1.5";
        // A whole double keeps its .0, so it reads differently from the integer 3.
        QTest::newRow("whole double") << R"({"v":3.0})" << "3.0";
        QTest::newRow("bool") << R"({"v":true})" << "true";
        // An object comes back as compact JSON text.
        QTest::newRow("object") << R"({"v":{"a":1}})" << R"({"a":1})";
        QTest::newRow("null gives default") << R"({"v":null})" << "def";
        QTest::newRow("absent gives default") << R"({})" << "def";
    }
    void textForms() {
        QFETCH(QString, json);
        QFETCH(QString, text);
        auto value = json::parse(json);
        QVERIFY(value);
        // The key list holds a single name here, and the default def is returned for both null and
        // absent values.
        QCOMPARE(json::readString(*value, {"v"}, QStringLiteral("def")), text);
    }

    void alternativeNamesAndLenientNumbers() {
        auto v = *json::parse(QStringLiteral(R"({"a":null,"b":"7","c":"x","d":2.9,"e":[1,"2",null]})"));
        // With several names, a null under the first name is passed over and the next name is
        // tried, so b's 7 is returned.
        QCOMPARE(json::readString(v, {"a", "b"}), QStringLiteral("7"));
        // Numbers are read leniently: a numeric string parses, a non-numeric one gives the
        // default, and 2.9 is truncated to 2, not rounded.
        QCOMPARE(json::readInt(v, {"b"}, -1), 7);
        QCOMPARE(json::readInt(v, {"c"}, -1), -1);
        QCOMPARE(json::readInt(v, {"d"}, -1), 2);
        // List elements are turned into text one by one, and null becomes an empty string.
        QCOMPARE(json::readStringList(v, {"e"}), (QStringList{"1", "2", ""}));
        // Asking for an object where an array sits still yields a JSON object value.
        QVERIFY(json::readObject(v, {"e"}).is_object());
        QVERIFY(!json::parse(std::string_view("{bad")));
        // parseObject fails on valid JSON whose top level is not an object.
        QVERIFY(!json::parseObject("[1]"));
    }
};

QTEST_GUILESS_MAIN(CommonTest)
#include "tst_common.moc"
