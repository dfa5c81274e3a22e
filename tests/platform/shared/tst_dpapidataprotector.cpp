/*
 * Drives DpapiDataProtector with two scripted calls in place of the system ones: the first answers
 * protect and the second answers unprotect. Each answer returns a fixed status and data, and can
 * record the text it was handed. The checks are that completions arrive through the event loop
 * only after the call has returned, and are dropped when their context object is deleted first.
 */
#include "DpapiDataProtector.h"

#include <QTest>

using namespace kaleidra;
using win32::DpapiProtector;
using DpapiStatus = DpapiProtector::Status;
using Status = DataProtector::Unprotected::Status;

// The Windows wrapper's contract, with the DPAPI calls replaced: statuses map
// one to one, and completions come later and only while their context lives.
class DpapiDataProtectorTest : public QObject {
    Q_OBJECT

    static DpapiDataProtector::Call answer(DpapiStatus status, std::string data, std::string* seen = nullptr) {
        // Captures by value, so the call outlives its arguments. seen, when given, must outlive
        // the call.
        return [=](std::string_view in) {
            if (seen) *seen = std::string(in);
            return DpapiProtector::Result{status, data, 0};
        };
    }

private slots:
    void unprotectStatuses_data() {
        QTest::addColumn<int>("dpapi");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("plain");
        // The embedded NUL checks that the plain bytes survive conversion at their full length of
        // six.
        QTest::newRow("ok") << int(DpapiStatus::Ok) << int(Status::Ok) << QByteArray("tok\0en", 6);
        QTest::newRow("not protected") << int(DpapiStatus::NotProtected) << int(Status::NotProtected) << QByteArray();
        QTest::newRow("unavailable") << int(DpapiStatus::Unavailable) << int(Status::Unavailable) << QByteArray();
    }
    void unprotectStatuses() {
        QFETCH(int, dpapi);
        QFETCH(int, expected);
        QFETCH(QByteArray, plain);
        std::string seen;
        // The second call answers unprotect. The first answers protect, which this test does not
        // use.
        DpapiDataProtector protector({answer(DpapiStatus::Ok, ""),
                                      answer(DpapiStatus(dpapi), plain.toStdString(), &seen)});
        std::optional<DataProtector::Unprotected> result;
        protector.unprotect(QStringLiteral("QUJD"), this, [&](DataProtector::Unprotected r) { result = r; });
        QVERIFY(!result);  // never inside the call
        QTRY_VERIFY(result.has_value());
        QCOMPARE(seen, std::string("QUJD"));
        QCOMPARE(int(result->status), expected);
        QCOMPARE(result->plain, plain);
    }

    void protectGivesTheStoredTextOrNone() {
        for (const DpapiStatus status : {DpapiStatus::Ok, DpapiStatus::Unavailable}) {
            std::string seen;
            DpapiDataProtector protector({answer(status, "c2VhbGVk", &seen), answer(DpapiStatus::Ok, "")});
            bool called = false;
            std::optional<QString> stored;
            protector.protect(QByteArray("s3cr3t"), this, [&](std::optional<QString> s) {
                called = true;
                stored = s;
            });
            QVERIFY(!called);
            QTRY_VERIFY(called);
            QCOMPARE(seen, std::string("s3cr3t"));
            // Ok hands back the call's text as the stored value, and any other status gives none.
            QCOMPARE(stored, status == DpapiStatus::Ok ? std::optional<QString>(QStringLiteral("c2VhbGVk")) : std::nullopt);
        }
    }

    void noCompletionOnceTheContextIsGone() {
        DpapiDataProtector protector({answer(DpapiStatus::Ok, "x"), answer(DpapiStatus::Ok, "y")});
        auto* context = new QObject;
        bool called = false;
        protector.protect(QByteArray("a"), context, [&](std::optional<QString>) { called = true; });
        protector.unprotect(QStringLiteral("b"), context, [&](DataProtector::Unprotected) { called = true; });
        // The context is deleted before the event loop runs, so both pending completions lose it.
        delete context;
        bool later = false;
        protector.protect(QByteArray("c"), nullptr, [&](std::optional<QString>) { later = true; });
        QTRY_VERIFY(later);  // a null context always completes, after the two above
        // Completions run in order, so once the later one has run, the first two would have run
        // too. called still false shows they were dropped.
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(DpapiDataProtectorTest)
#include "tst_dpapidataprotector.moc"
